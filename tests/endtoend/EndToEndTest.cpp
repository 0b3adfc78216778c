#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostedEditor.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RunningProgram.h"
#include "SavedState.h"

#include <chrono>
#include <iostream>
#include <memory>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::RunningProgram;
using quorvel::test::savedState;

// Discovery polls every 2 s and Avahi takes about a second to establish an announcement;
// everything below comes well within this.
constexpr int patienceMs = 30000;

std::string requestLine (const std::string& path)
{
    return "open-project request: path \"" + path + "\" flag 1";
}

class EndToEnd : public herald_tests::DnssdTest
{
protected:
    /** The stand-in peer as a program of its own, announced under identifier, with the
        project it has open. */
    std::unique_ptr<RunningProgram> startPeer (const std::string& peersProject)
    {
        auto peer = std::make_unique<RunningProgram> (
            QUORVEL_STANDIN_PEER_PATH,
            std::vector<std::string> { "--address", "127.0.0.1", "--id", identifier, "--name", "End To End",
                                       "--project", peersProject, "--interval", "0.5" });

        EXPECT_TRUE (peer->waitForOutput ("announced " + identifier + "::End To End", 15s))
            << peer->output() << peer->errors();
        return peer;
    }

    /** Dispatches messages until the peer has printed text; the peer's output is read on
        the way. */
    static bool pumpUntilPeerPrints (RunningProgram& peer, const std::string& text, int timeoutMs = patienceMs)
    {
        return quorvel::test::pumpMessagesUntil ([&] { return peer.waitForOutput (text, 0ms); }, timeoutMs);
    }

    const std::string identifier = herald_tests::uniqueName ("e2e-peer");
};

// A reopened document: the state names a peer that is not there yet. Once the peer
// announces itself, discovery finds it, the link switches to it and the peer is asked
// to open the saved project; what the peer has open shows in the open window.
TEST_F (EndToEnd, RestoredStateLinksToThePeerOnceAnnouncedAndAsksForTheProject)
{
    QuorvelAudioProcessor processor;
    quorvel::test::HostedEditor editor (processor);

    const std::string savedProject = "/Users/studio/Sessions/Song \xc3\x9c" "bung.vtp";
    const auto state = savedState (identifier, "End To End", juce::String::fromUTF8 (savedProject.c_str()), true);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const std::string peersProject = "/Users/studio/Sessions/Live Set.vtp";
    auto peer = startPeer (peersProject);
    const auto announced = std::chrono::steady_clock::now();

    ASSERT_TRUE (pumpUntilPeerPrints (*peer, requestLine (savedProject))) << peer->output();
    const auto requested = std::chrono::steady_clock::now();
    std::cout << "announcement to open-project request: "
              << std::chrono::duration_cast<std::chrono::milliseconds> (requested - announced).count() << " ms\n";

    auto& label = editor.currentProjectLabel();
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return label.getTooltip() == juce::String (peersProject); }, patienceMs));
    EXPECT_EQ (label.getText(), "Live Set.vtp");

    const std::lock_guard<std::mutex> lock (processor.settingsMutex);
    EXPECT_EQ (processor.connectedServiceUUID, juce::String (identifier));
    EXPECT_EQ (processor.connectedServiceName, "End To End");
}

// With the option off the link still follows the saved destination, but the peer is not
// asked for the project.
TEST_F (EndToEnd, WithTheOptionOffTheLinkSwitchesButAsksForNothing)
{
    auto peer = startPeer ("/Users/studio/Sessions/Other.vtp");

    QuorvelAudioProcessor processor;
    const auto state = savedState (identifier, "End To End", "/Users/studio/Sessions/Saved.vtp", false);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // The periodic message, sent every 3 s, shows that the link has reached the peer.
    ASSERT_TRUE (pumpUntilPeerPrints (*peer, "periodic message")) << peer->output();
    quorvel::test::pumpMessagesFor (1500);
    EXPECT_EQ (peer->output().find ("open-project request"), std::string::npos) << peer->output();
}
} // namespace
