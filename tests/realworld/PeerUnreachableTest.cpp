#include <gtest/gtest.h>

#include "Eventually.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessorEditor.h"
#include "QuorvelLinkTestAccess.h"
#include "RealWorldChecks.h"
#include "TwoHostsTest.h"

#include <iostream>
#include <memory>

namespace
{
using namespace quorvel::test;

/** Counts the periodic messages it queues. */
class CountingProcessor : public QuorvelAudioProcessor
{
public:
    void timerCallback() override
    {
        ++periodicMessages;
        QuorvelAudioProcessor::timerCallback();
    }

    int periodicMessages = 0; // message thread only
};

// Far above one 500 ms poll of the receive task, far below any network time-out: a
// wait this long is something waiting for the peer.
constexpr long long hangMs = 2000;

class PeerUnreachable : public TwoHostsTest
{
protected:
    void TearDown() override
    {
        TwoHostsTest::TearDown();
        if (cut)
            reconnectThePeer();
    }

    // The peer's host takes no TCP segment from the plug-in's host and sends none to it:
    // its address stops answering while it keeps running. Multicast DNS goes on, so the
    // peer stays listed.
    void cutOffThePeer()
    {
        changeTheCut ("-A");
        cut = true;
    }

    void reconnectThePeer()
    {
        changeTheCut ("-D");
        cut = false;
    }

    void changeTheCut (const std::string& change)
    {
        ASSERT_EQ (runOnPeerHost ({ "iptables", change, "INPUT", "-s", pluginHostAddress, "-p", "tcp", "-j", "DROP" }), 0);
        ASSERT_EQ (runOnPeerHost ({ "iptables", change, "OUTPUT", "-d", pluginHostAddress, "-p", "tcp", "-j", "DROP" }), 0);
    }

    // The window closes and the instance goes, as when a host closes the document; how
    // long the release took.
    long long releaseMs()
    {
        editor.reset();
        const auto started = Clock::now();
        processor.reset();
        return millisecondsSince (started);
    }

    bool cut = false;
};

TEST_F (PeerUnreachable, NothingWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession (std::make_unique<CountingProcessor>()));
    auto& counting = dynamic_cast<CountingProcessor&> (*processor);

    cutOffThePeer();
    const auto periodicBefore = counting.periodicMessages;

    // What the user does in the window meanwhile: chooses the destination again, asks
    // for the project, and the list is rebuilt.
    const auto service = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (service.has_value());
    const auto actionsStarted = Clock::now();
    processor->setDestinationService (*service);
    processor->loadConnectedProject();
    dynamic_cast<QuorvelAudioProcessorEditor&> (*editor->get()).refreshDestinationList();
    const auto actionsMs = millisecondsSince (actionsStarted);

    const auto longestWaitMs = longestWaitOfPostedFunctionsMs (8000);
    std::cout << "peer unreachable: switching to it and asking it for the project took " << actionsMs
              << " ms; longest wait of a posted function over 8 s: " << longestWaitMs << " ms\n";
    EXPECT_LT (actionsMs, hangMs);
    EXPECT_LT (longestWaitMs, hangMs);

    EXPECT_GE (counting.periodicMessages - periodicBefore, 2);
    // Handed to ZeroMQ, which keeps or drops them without holding up the send task.
    QuorvelLinkTestAccess access (*processor);
    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }, std::chrono::seconds (5)));
    EXPECT_TRUE (listedService (*processor, peerIdentifier).has_value());

    const auto destructionMs = releaseMs();
    std::cout << "processor linked to the unreachable peer destroyed in " << destructionMs << " ms\n";
    EXPECT_LT (destructionMs, hangMs);
}

// The peer crashes, messages for it wait in ZeroMQ, and its machine moves to another
// address, where the peer starts again: the old address no longer answers at all, and
// ZeroMQ's attempts to reach it hang. The instance is still released at once.
TEST_F (PeerUnreachable, ItsMachineGoneWithMessagesWaitingTheInstanceIsReleasedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession (std::make_unique<CountingProcessor>()));
    auto& counting = dynamic_cast<CountingProcessor&> (*processor);

    peer->crash();
    const auto periodicBefore = counting.periodicMessages;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return counting.periodicMessages - periodicBefore >= 3; }, patienceMs));
    // The old address goes first: the kernel drops the addresses added after an address
    // of the same network along with it.
    ASSERT_EQ (runOnPeerHost ({ "ip", "addr", "del", peerAddress + "/24", "dev", "veth0" }), 0);
    ASSERT_EQ (runOnPeerHost ({ "ip", "addr", "add", movedPeerAddress + "/24", "dev", "veth0" }), 0);
    peer = startPeer (peersProject, movedPeerAddress);
    pumpMessagesFor (300);

    const auto destructionMs = releaseMs();
    std::cout << "processor linked to a peer whose machine moved destroyed in " << destructionMs << " ms\n";
    EXPECT_LT (destructionMs, hangMs);
}

// ZeroMQ keeps reconnecting on its own: once the address answers again, the link carries
// messages both ways without a switch.
TEST_F (PeerUnreachable, TheLinkResumesOnceItAnswersAgain)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());

    cutOffThePeer();
    pumpMessagesFor (7000);

    editor->currentProjectLabel().setTooltip ({});
    const auto mark = peer->outputMark();
    const auto reconnected = Clock::now();
    reconnectThePeer();

    ASSERT_TRUE (peer->pumpUntilPrinted ("periodic message", patienceMs, mark)) << peer->output();
    std::cout << "address answering again to the next periodic message at the peer: " << millisecondsSince (reconnected)
              << " ms\n";
    ASSERT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));
}
} // namespace
