#include "EditorFixture.h"
#include "MessagePump.h"

#include <chrono>
#include <cstdlib>
#include <string>

// The labels' tooltips in a real window on the X server of scripts/with-test-services.sh
// (Xvfb with a window manager), with the real mouse pointer moved over them.

namespace
{
using Clock = std::chrono::steady_clock;
using quorvel::test::EditorTest;

class EditorTooltip : public EditorTest
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const char* services = std::getenv ("QUORVEL_TEST_SERVICES");
            if (services != nullptr && std::string (services) == "1")
                FAIL() << "no display although the test services are running";
            GTEST_SKIP() << "no display: run under scripts/with-test-services.sh";
        }

        store ({ {}, {}, "/Users/studio/Projects/Live Set/Evening Session.ptx", true });
        openEditor();

        // A window of its own, as a host shows the plug-in's view.
        editor().setTopLeftPosition (200, 150);
        editor().addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor().setVisible (true);
        ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([this] { return editor().isShowing(); }, 5000));

        // Tips are shown only for the application in front, as for a host's window.
        editor().toFront (true);
        ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

        // The mouse rests over the window where there is no tip, until the tip window has
        // been hidden for longer than the framework's grace time for showing another one.
        moveMouseTo (editor(), { 100, 290 });
        quorvel::test::pumpMessagesFor (1000);
        ASSERT_FALSE (editor().tooltipWindow.isVisible());
    }

    void TearDown() override
    {
        if (hosted != nullptr && editor().isOnDesktop())
            editor().removeFromDesktop();
    }

    /** Moves the pointer as an input device would (XTEST), so that the X server reports
        the motion to the window under it. */
    static void moveMouseTo (juce::Component& component, juce::Point<int> local)
    {
        const auto screen = component.localPointToGlobal (local);
        juce::ChildProcess xdotool;
        ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y) }));
        ASSERT_TRUE (xdotool.waitForProcessToFinish (5000));
        ASSERT_EQ (xdotool.getExitCode(), 0u);
    }

    /** Rests the mouse on the component and measures how long until the tip shows. */
    std::chrono::milliseconds timeUntilTipShows (juce::Component& component)
    {
        const auto start = Clock::now();
        moveMouseTo (component, component.getLocalBounds().getCentre());
        if (! quorvel::test::pumpMessagesUntil ([this] { return editor().tooltipWindow.isVisible(); }, 5000))
            return std::chrono::milliseconds::max();
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
    }
};

TEST_F (EditorTooltip, ALabelsTipShowsInsideTheEditorAfterTheMouseRestsOnIt)
{
    auto& label = editor().connectedProjectLabel;
    const auto path = label.getTooltip();
    ASSERT_EQ (path, "/Users/studio/Projects/Live Set/Evening Session.ptx");

    const auto waited = timeUntilTipShows (label);
    ASSERT_NE (waited, std::chrono::milliseconds::max()) << "the tip never showed";
    // The framework looks every 123 ms and counts from the first look that finds the
    // label, so the tip comes a little after 700 ms, never before.
    EXPECT_GE (waited.count(), 690);

    auto& tip = editor().tooltipWindow;
    EXPECT_EQ (tip.getParentComponent(), &editor());
    EXPECT_FALSE (tip.isOnDesktop()) << "drawn in the editor, not in a window of its own";
    EXPECT_TRUE (editor().getLocalBounds().contains (tip.getBounds())) << tip.getBounds().toString();

    // Sized for the full path, as the look-and-feel lays it out.
    const auto expected = tip.getLookAndFeel().getTooltipBounds (path, { 0, 0 }, { 0, 0, 10000, 10000 });
    EXPECT_EQ (tip.getWidth(), expected.getWidth());
    EXPECT_EQ (tip.getHeight(), expected.getHeight());

    // Moving away hides it again.
    moveMouseTo (editor(), { 100, 290 });
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&tip] { return ! tip.isVisible(); }, 3000));
}

TEST_F (EditorTooltip, ALabelWithoutATipShowsNone)
{
    ASSERT_EQ (editor().currentProjectLabel.getTooltip(), "");

    moveMouseTo (editor().currentProjectLabel, editor().currentProjectLabel.getLocalBounds().getCentre());
    quorvel::test::pumpMessagesFor (1500);
    EXPECT_FALSE (editor().tooltipWindow.isVisible());
}
} // namespace
