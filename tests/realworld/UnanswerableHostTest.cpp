#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "DnssdTest.h"
#include "HostedEditor.h"
#include "QuorvelAudioProcessor.h"
#include "RealWorldChecks.h"
#include "SavedState.h"

#include <iostream>

namespace
{
using namespace quorvel::test;

class UnanswerableHost : public herald_tests::DnssdTest
{
protected:
    const std::string peerIdentifier = herald_tests::uniqueName ("unanswered-host-peer");
    const std::string savedProject = "/Volumes/Sessions/Tonight.vtp";
    const std::string peersProject = "/Volumes/Sessions/Stems.vtp";
};

// Anyone on the network may announce a host that no one answers for, and a peer that
// vanished without a goodbye leaves one behind; nss-mdns gives such a name up after 5 s.
// A reopened document next to one, listed before the peer: the instance finds the peer,
// links to it and asks it for the project within seconds, and its window never freezes.
TEST_F (UnanswerableHost, APeerListedAfterItIsLinkedWithinSecondsWhileTheMessageThreadRuns)
{
    const auto ghostIdentifier = "0-" + herald_tests::uniqueName ("ghost");
    auto ghost = herald_tests::publishFromShell (
        "_vontrel._udp", ghostIdentifier + "::Gone Room",
        { "herald_port=6512", "herald_host=" + herald_tests::uniqueName ("gone-room") + ".local." });

    QuorvelAudioProcessor processor;
    HostedEditor editor (processor);
    restoreState (processor, fromUTF8 (peerIdentifier), "Live Room", fromUTF8 (savedProject));

    AnnouncedPeer peer ({ "127.0.0.1", peerIdentifier, "Live Room", peersProject, "0.5", {} });
    ASSERT_TRUE (peer.isAnnounced()) << peer.output();

    const auto asked = [&] { return peer.countPrinted (openRequestLine (savedProject)) > 0; };
    const auto longestWaitMs = longestWaitOfPostedFunctionsMs (patienceMs, asked);
    ASSERT_TRUE (asked()) << peer.output();
    const auto linkedMs = millisecondsSince (peer.announcedAt());

    std::cout << "next to an unanswerable host: peer announced to open-project request " << linkedMs
              << " ms; longest wait of a posted function " << longestWaitMs << " ms\n";
    // Waiting for the look-up, the message thread would stop for 5 s on each event, and
    // the peer would be asked only after two of them.
    EXPECT_LT (longestWaitMs, 2500) << "the message thread waited for a look-up";
    EXPECT_LT (linkedMs, 6000) << "two polls and a little";
    EXPECT_TRUE (pumpUntilCurrentProjectIs (editor, peersProject));

    const auto listedGhost = listedService (processor, ghostIdentifier);
    ASSERT_TRUE (listedGhost.has_value());
    EXPECT_TRUE (listedGhost->ipAddress.isEmpty());
    const auto listed = listedService (processor, peerIdentifier);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->ipAddress, "127.0.0.1");
}
} // namespace
