/*
 * Exercises the load option and the connect, load and clear buttons through real clicks, with the
 * processor linked to a loopback TestPeer before each editor opens. Each click is followed by
 * dispatching messages until the editor reports handling it, so the checks read settled state.
 * Load requests are picked out of the peer's traffic by their 260-byte size, and the path is read
 * from them as a zero-terminated string starting at offset 2.
 */
#include "EditorFixture.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <chrono>
#include <string>

// The option and the three buttons, clicked as a user clicks them, with the processor
// linked to a real peer on loopback.

namespace
{
using namespace std::chrono_literals;
using quorvel::test::Bytes;
using quorvel::test::EditorTest;
using quorvel::test::NotificationSpy;

constexpr int patienceMs = 10000;

class EditorButtons : public EditorTest
{
protected:
    // The link comes first so that the editor opens already attached to the peer; a failed link
    // stops the test before the editor exists.
    void SetUp() override
    {
        ASSERT_TRUE (quorvel::test::linkProcessorToPeer (processor, peer));
        openEditor();
    }

    /** Clicks the button and dispatches messages until the editor has handled the click. */
    void click (juce::Button& button)
    {
        // Created before the click so that it counts only this click's handling; the wait ends
        // when exactly one click has been handled.
        NotificationSpy spy (editor());
        button.triggerClick();
        ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return spy.buttonClicks == 1; }, patienceMs));
    }

    void showPeersProject (const std::string& path)
    {
        // Fails the test unless the label comes to show this path within the helper's wait.
        ASSERT_TRUE (quorvel::test::publishUntilShown (peer, editor().currentProjectLabel, path));
    }

    std::optional<Bytes> nextRequest()
    {
        // Only 260-byte messages count as load requests, so other traffic from the link is
        // skipped; an empty optional means none arrived within 10 seconds.
        return peer.waitForMessage ([] (const Bytes& m) { return m.size() == 260; }, 10s);
    }

    static std::string pathIn (const Bytes& request)
    {
        // The search stops at offset 258, so a path with no zero byte before it is taken as all
        // 256 bytes.
        const auto end = std::find (request.begin() + 2, request.begin() + 258, 0);
        return std::string (request.begin() + 2, end);
    }

    quorvel::test::TestPeer peer;
};

TEST_F (EditorButtons, ToggleSetsTheOption)
{
    ASSERT_TRUE (editor().loadAutomaticallyToggle.getToggleState());

    click (editor().loadAutomaticallyToggle);
    EXPECT_FALSE (editor().loadAutomaticallyToggle.getToggleState());
    EXPECT_FALSE (saved().option);

    click (editor().loadAutomaticallyToggle);
    EXPECT_TRUE (saved().option);
}

TEST_F (EditorButtons, ConnectTakesOverThePeersProjectAndLoadAsksThePeerForIt)
{
    // The label shows the file name; the full path is only in its tooltip.
    const std::string path = "/Users/studio/Projects/Live Set/Final \xc3\x9c" "bung.ptx";
    const auto fullPath = juce::String::fromUTF8 (path.c_str());
    showPeersProject (path);

    click (editor().connectButton);

    EXPECT_EQ (saved().path, fullPath);
    EXPECT_EQ (editor().connectedProjectLabel.getText(), juce::String::fromUTF8 ("Final \xc3\x9c" "bung.ptx"));
    EXPECT_EQ (editor().connectedProjectLabel.getTooltip(), fullPath);

    click (editor().loadButton);

    const auto request = nextRequest();
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (pathIn (*request), path);
    EXPECT_EQ ((*request)[258], 1);
}

TEST_F (EditorButtons, ConnectWithNoCurrentProjectEmptiesTheConnectedProject)
{
    store ({ {}, {}, "/p/Song.ptx", true });
    // Redraws from the stored settings without a click, so the label shows the project before
    // connect is tried.
    editor().updateUI();
    ASSERT_EQ (editor().connectedProjectLabel.getText(), "Song.ptx");

    click (editor().connectButton);

    EXPECT_EQ (saved().path, "");
    EXPECT_EQ (editor().connectedProjectLabel.getText(), "");
    EXPECT_EQ (editor().connectedProjectLabel.getTooltip(), "");
}

TEST_F (EditorButtons, LoadAsksEvenWithTheOptionOffAndNoProject)
{
    store ({ {}, {}, {}, false });
    editor().updateUI();

    // The option off and the empty path still produce a request, with nothing between offset 2 and
    // the first zero.
    click (editor().loadButton);

    const auto request = nextRequest();
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (pathIn (*request), "");
}

TEST_F (EditorButtons, ClearForgetsTheConnectedProjectAndLeavesTheCurrentOne)
{
    showPeersProject ("/peer/Live.ptx");
    click (editor().connectButton);
    ASSERT_EQ (saved().path, "/peer/Live.ptx");

    click (editor().clearConnectedProjectButton);

    EXPECT_EQ (saved().path, "");
    EXPECT_EQ (editor().connectedProjectLabel.getText(), "");
    EXPECT_EQ (editor().connectedProjectLabel.getTooltip(), "");
    EXPECT_EQ (editor().currentProjectLabel.getText(), "Live.ptx");
    EXPECT_EQ (editor().currentProjectLabel.getTooltip(), "/peer/Live.ptx");

    // The peer is asked for no project now.
    click (editor().loadButton);
    const auto request = nextRequest();
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (pathIn (*request), "");
}
} // namespace
