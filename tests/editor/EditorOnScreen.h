#pragma once

#include "EditorFixture.h"
#include "MessagePump.h"

#include <cstdlib>
#include <string>

namespace quorvel::test
{
/**
    The editor in a window of its own on the X server of scripts/with-test-services.sh
    (Xvfb with a window manager), in front as a host shows the plug-in's view, and the
    real pointer moved and clicked over it as an input device would (XTEST).
*/
class EditorOnScreen : public EditorTest
{
protected:
    /** Skips the test where there is no display, and fails it under the test services.
        A fixture built on this one goes on only if neither happened. */
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return;

        const char* services = std::getenv ("QUORVEL_TEST_SERVICES");
        if (services != nullptr && std::string (services) == "1")
            FAIL() << "no display although the test services are running";
        GTEST_SKIP() << "no display: run under scripts/with-test-services.sh";
    }

    bool setUpFailedOrSkipped() const { return IsSkipped() || HasFatalFailure(); }

    void showEditor()
    {
        openEditor();
        editor().setTopLeftPosition (200, 150);
        editor().addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor().setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return editor().isShowing(); }, 5000));

        // Tips and drop-downs answer only the application in front, as for a host's window.
        editor().toFront (true);
        ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));
    }

    void TearDown() override
    {
        if (hosted != nullptr && editor().isOnDesktop())
            editor().removeFromDesktop();
    }

    static void moveMouseTo (juce::Component& component, juce::Point<int> local)
    {
        const auto screen = component.localPointToGlobal (local);
        xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) });
    }

    static void click() { xdotool ({ "click", "1" }); }

private:
    static void xdotool (juce::StringArray arguments)
    {
        arguments.insert (0, "xdotool");
        juce::ChildProcess program;
        ASSERT_TRUE (program.start (arguments));
        ASSERT_TRUE (program.waitForProcessToFinish (5000));
        ASSERT_EQ (program.getExitCode(), 0u) << arguments.joinIntoString (" ");
    }
};
} // namespace quorvel::test
