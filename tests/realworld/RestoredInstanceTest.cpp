#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "RunningProgram.h"
#include "DnssdTest.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RealWorldChecks.h"
#include "SavedState.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <string>

namespace
{
using namespace quorvel::test;

// A reopened document whose peer appears afterwards, announced under its machine's host
// name: the peer is listed before that name has an address, and again once it has one.
// Through the listing without an address nothing may be asked, so the peer is asked for
// the project exactly once; an unanswerable host listed beside it changes nothing.
class RestoredInstance : public herald_tests::DnssdTest,
                         public testing::WithParamInterface<bool>
{
protected:
    const std::string type = herald_tests::uniqueType ('o');
    const std::string peerIdentifier = herald_tests::uniqueName ("restored-peer");
    const std::string savedProject = "/Volumes/Sessions/Reopened.vtp";

    // Stands between discovery and the processor, and notes after each notification
    // whether the peer was listed without an address and whether the link went there.
    struct Watch : public ZeroConfManager::Delegate
    {
        Watch (QuorvelAudioProcessor& p, std::string uuid) : processor (p), access (p), peer (std::move (uuid)) {}

        void zeroConfServicesChanged() override
        {
            processor.zeroConfServicesChanged();

            const auto listed = listedService (processor, peer);
            if (listed.has_value() && listed->ipAddress.isEmpty())
                ++listingsWithoutAddress;
            if (access.destination().uuid == fromUTF8 (peer) && access.destination().ipAddress.isEmpty())
                ++switchesToNoAddress;
        }

        QuorvelAudioProcessor& processor;
        QuorvelLinkTestAccess access;
        const std::string peer;
        int listingsWithoutAddress = 0;
        int switchesToNoAddress = 0;
    };

    static std::size_t occurrences (const std::string& text, const std::string& of)
    {
        std::size_t count = 0;
        for (auto at = text.find (of); at != std::string::npos; at = text.find (of, at + of.size()))
            ++count;
        return count;
    }
};

TEST_P (RestoredInstance, AsksItsPeerForTheProjectOnceWhenThePeerAppears)
{
    const bool unanswerableHostBeside = GetParam();

    // Announced for a service type of this case's own, so that no other test's peer makes
    // a discovery event (each of which asks the saved peer again) while it counts.
    QuorvelAudioProcessor processor;
    Watch watch (processor, peerIdentifier);
    processor.zeroConfManager = std::make_unique<ZeroConfManager> (juce::String (type));
    processor.zeroConfManager->setDelegate (&watch);
    processor.zeroConfManager->startBrowsing();

    std::unique_ptr<RunningProgram> ghost;
    const auto ghostIdentifier = "0-" + herald_tests::uniqueName ("restored-ghost");
    if (unanswerableHostBeside)
    {
        ghost = herald_tests::publishFromShell (
            type, ghostIdentifier + "::Gone Room",
            { "herald_port=6512", "herald_host=" + herald_tests::uniqueName ("restored-gone-room") + ".local." });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return listedService (processor, ghostIdentifier).has_value(); }, patienceMs));
    }

    restoreState (processor, fromUTF8 (peerIdentifier), "Live Room", fromUTF8 (savedProject));

    // The peer binds the address that the daemon's host name has; its announcement names
    // that host, which discovery looks up.
    RunningProgram peer (QUORVEL_STANDIN_PEER_PATH, { "--address", "127.0.0.1", "--project", "/Volumes/Sessions/Other.vtp" });
    ASSERT_TRUE (peer.waitForOutput ("stand-in peer: receiving", std::chrono::seconds (10))) << peer.errors();
    auto announcement = herald_tests::publishFromShell (type, peerIdentifier + "::Live Room", { "herald_port=6512" });

    const auto request = openRequestLine (savedProject);
    ASSERT_TRUE (pumpMessagesUntil ([&] { peer.readWritten(); return occurrences (peer.output(), request) > 0; }, patienceMs))
        << peer.output();

    // A second request would follow at once (both wait for the same link), or with the
    // next rebuild of the list; the look-up of the ghost's host gives up within this too.
    pumpMessagesFor (6000);
    peer.readWritten();
    EXPECT_EQ (occurrences (peer.output(), request), 1u) << peer.output();

    // The case at hand: the peer was listed before its host had an address. Whether a
    // request sent through that listing would reach the peer depends on how soon the
    // address comes; the link must not go there at all.
    EXPECT_GE (watch.listingsWithoutAddress, 1);
    EXPECT_EQ (watch.switchesToNoAddress, 0);

    const auto listed = listedService (processor, peerIdentifier);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->ipAddress, "127.0.0.1");
    EXPECT_FALSE (listed->hostName.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (RealWorld, RestoredInstance, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& tested)
                          { return tested.param ? std::string ("NextToAnUnanswerableHost") : std::string ("Alone"); });
} // namespace
