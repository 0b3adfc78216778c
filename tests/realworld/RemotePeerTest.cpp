#include <gtest/gtest.h>

#include "MessagePump.h"
#include "RealWorldChecks.h"
#include "TwoHostsTest.h"

#include <functional>
#include <iostream>
#include <string>
#include <utility>

namespace
{
using namespace quorvel::test;

using RemotePeer = TwoHostsTest;

// Stands between the discovery manager and the processor while it lives, and notes
// when discovery first tells the processor of a change with the peer listed again after
// it had gone from the list: that is when the processor switches to the peer again and
// asks it for the project. Until the link is back by itself it holds what discovery tells
// back, so that no switch brings the link back in its place; the test lets it through.
class DiscoveryWatch : public ZeroConfManager::Delegate
{
public:
    DiscoveryWatch (QuorvelAudioProcessor& p, const std::string& uuid, std::function<bool()> linkIsBackNow)
        : processor (p), peerIdentifier (uuid), linkIsBack (std::move (linkIsBackNow))
    {
        processor.zeroConfManager->setDelegate (this);
    }

    ~DiscoveryWatch() override { processor.zeroConfManager->setDelegate (&processor); }

    void zeroConfServicesChanged() override
    {
        const bool listed = listedService (processor, peerIdentifier).has_value();
        seenGone = seenGone || ! listed;
        if (! toldWithThePeerBack && seenGone && listed)
        {
            toldWithThePeerBack = true;
            firstToldAt = Clock::now();
            heldBack = ! linkIsBack();
        }

        if (! heldBack)
            processor.zeroConfServicesChanged();
    }

    /** What discovery told meanwhile reaches the processor. */
    void letThrough()
    {
        if (std::exchange (heldBack, false))
            processor.zeroConfServicesChanged();
    }

    // Message thread only.
    bool seenGone = false;
    bool toldWithThePeerBack = false;
    bool heldBack = false;
    Clock::time_point firstToldAt;

private:
    QuorvelAudioProcessor& processor;
    const std::string peerIdentifier;
    const std::function<bool()> linkIsBack;
};

// A reopened document on one machine, the companion application on another: the peer
// is listed with the other machine's address, the link follows the saved state to it,
// the peer is asked for the project, and what it has open shows in the window.
TEST_F (RemotePeer, IsListedAtItsOwnAddressAndARestoredStateLinksToIt)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());
    std::cout << "announcement to open-project request across the veth pair: " << millisecondsSince (peer->announcedAt())
              << " ms\n";

    const auto service = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (service.has_value());
    EXPECT_EQ (service->name, juce::String (peerName));
    EXPECT_EQ (service->port, 6512);
    EXPECT_EQ (service->hostName, juce::String (peerHostName));
    EXPECT_EQ (service->ipAddress, juce::String (peerAddress));
    EXPECT_FALSE (service->isLocal);

    EXPECT_EQ (editor->currentProjectLabel().getText(), "Mixdown.vtp");
    const std::lock_guard<std::mutex> lock (processor->settingsMutex);
    EXPECT_EQ (processor->connectedServiceUUID, juce::String (peerIdentifier));
}

// Someone tries the stand-in peer on a real machine: announced, with no address given.
// The plug-in on the other machine resolves the peer's host name to that machine's
// network address, and the link reaches the peer there.
TEST_F (RemotePeer, AnnouncedWithNoAddressGivenItIsReachedFromTheOtherMachine)
{
    peerBindAddress.clear();
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());

    const auto service = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (service.has_value());
    EXPECT_EQ (service->ipAddress, juce::String (peerAddress));
    EXPECT_EQ (editor->currentProjectLabel().getText(), "Mixdown.vtp");
}

// The companion application crashes and is started again with the same identifier once
// the plug-in has seen it go: the plug-in sees it come back, links to it again and asks it
// for the project again.
TEST_F (RemotePeer, RestartedOnceSeenGoneItIsLinkedAndAskedForTheProjectAgain)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());

    const auto crashed = Clock::now();
    peer->crash();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! listedService (*processor, peerIdentifier).has_value(); }, patienceMs));
    std::cout << "crash to the peer listed as gone: " << millisecondsSince (crashed) << " ms\n";
    {
        // A destination that went away is not forgotten: the document still names it.
        const std::lock_guard<std::mutex> lock (processor->settingsMutex);
        EXPECT_EQ (processor->connectedServiceUUID, juce::String (peerIdentifier));
    }

    const std::string projectAfterRestart = "/Volumes/Sessions/Recovered.vtp";
    peer = startPeer (projectAfterRestart);

    ASSERT_TRUE (peer->pumpUntilPrinted (openRequestLine (savedProject), patienceMs)) << peer->output();
    std::cout << "restarted peer announced to open-project request: " << millisecondsSince (peer->announcedAt()) << " ms\n";

    ASSERT_TRUE (pumpUntilCurrentProjectIs (*editor, projectAfterRestart));
    const auto listed = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->ipAddress, juce::String (peerAddress));
}

// Started again at once, within Avahi's second of grace for a goodbye, the peer may come
// back without DNS-SD ever reporting it gone: ZeroMQ reconnects the link by itself, and
// only when discovery did see it gone and back is the peer asked for the project again.
TEST_F (RemotePeer, RestartedAtOnceItGetsTheLinkBackByItself)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());

    // The window shows what the restarted peer publishes only once the link is back: a
    // switch made for discovery clears it first.
    const std::string projectAfterRestart = "/Volumes/Sessions/Recovered.vtp";
    auto& currentProject = editor->currentProjectLabel();
    DiscoveryWatch discovery (*processor, peerIdentifier,
                              [&] { return currentProject.getTooltip() == fromUTF8 (projectAfterRestart); });

    peer->crash();
    const auto crashed = Clock::now();
    peer = startPeer (projectAfterRestart);

    ASSERT_TRUE (peer->pumpUntilPrinted ("periodic message", patienceMs)) << peer->output();
    std::cout << "restarted peer announced to the first periodic message: " << millisecondsSince (peer->announcedAt())
              << " ms\n";
    // By itself: what discovery told before this is held back.
    ASSERT_TRUE (pumpUntilCurrentProjectIs (*editor, projectAfterRestart));
    const auto shownAt = Clock::now();
    const auto heldBack = discovery.heldBack;
    discovery.letThrough();

    // Two more polls, for a restart that discovery did see.
    pumpMessagesFor (4500);
    const auto discoverySawTheRestart = discovery.toldWithThePeerBack;
    std::cout << "discovery saw the restart: " << (discoverySawTheRestart ? "yes" : "no") << "\n";
    if (discoverySawTheRestart)
    {
        std::cout << "crash to discovery's first word of the peer: " << millisecondsBetween (crashed, discovery.firstToldAt)
                  << " ms" << (heldBack ? " (held back)" : "") << "; to the restarted peer's project shown: "
                  << millisecondsBetween (crashed, shownAt) << " ms\n";
        EXPECT_TRUE (peer->pumpUntilPrinted (openRequestLine (savedProject), patienceMs))
            << "listed again, the peer was not asked for the project\n" << peer->output();
    }
    else
    {
        EXPECT_EQ (peer->countPrinted (openRequestLine (savedProject)), 0u)
            << "asked for the project again, though discovery never saw the restart";
    }
    EXPECT_TRUE (listedService (*processor, peerIdentifier).has_value());
}
} // namespace
