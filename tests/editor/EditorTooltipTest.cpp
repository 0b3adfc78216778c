#include "EditorOnScreen.h"

#include <chrono>

// The labels' tooltips in a real window, with the real mouse pointer moved over them.

namespace
{
using Clock = std::chrono::steady_clock;
using quorvel::test::EditorOnScreen;

class EditorTooltip : public EditorOnScreen
{
protected:
    void SetUp() override
    {
        EditorOnScreen::SetUp();
        if (setUpFailedOrSkipped())
            return;

        store ({ {}, {}, "/Users/studio/Projects/Live Set/Evening Session.ptx", true });
        showEditor();
        if (HasFatalFailure())
            return;

        // The mouse rests over the window where there is no tip, until the tip window has
        // been hidden for longer than the framework's grace time for showing another one.
        moveMouseTo (editor(), { 100, 290 });
        quorvel::test::pumpMessagesFor (1000);
        ASSERT_FALSE (editor().tooltipWindow.isVisible());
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
