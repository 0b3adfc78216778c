#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "RunningProgram.h"
#include "DnssdTest.h"
#include "LinkObservation.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RealWorldChecks.h"
#include "SavedState.h"
#include "TestPeer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace
{
using namespace quorvel::test;

// Names of each run of a case of its own, so that nothing the process-wide host-name
// resolver remembers from an earlier case, or an earlier repetition, answers for them.
std::string nameOfThisRun (const std::string& prefix)
{
    static int runs = 0;
    return herald_tests::uniqueName (prefix) + "-" + std::to_string (++runs);
}

// Discovery for a service type of the case's own, so that no other test's peer makes a
// discovery event while it counts.
void discoverPrivately (QuorvelAudioProcessor& processor, ZeroConfManager::Delegate& delegate, const std::string& type)
{
    processor.zeroConfManager = std::make_unique<ZeroConfManager> (juce::String (type));
    processor.zeroConfManager->setDelegate (&delegate);
    processor.zeroConfManager->startBrowsing();
}

// A reopened document whose peer appears afterwards, announced under a host name of its
// own: the peer is listed before that name has an address, and again once it has one.
// Through the listing without an address nothing may be asked, so the peer is asked for
// the project exactly once; an unanswerable host listed beside it changes nothing.
class RestoredInstance : public herald_tests::DnssdTest,
                         public testing::WithParamInterface<bool>
{
protected:
    const std::string type = herald_tests::uniqueType ('o');
    const std::string peerIdentifier = nameOfThisRun ("restored-peer");
    const std::string peerHost = nameOfThisRun ("restored-peer-host") + ".local";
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

    QuorvelAudioProcessor processor;
    Watch watch (processor, peerIdentifier);
    discoverPrivately (processor, watch, type);

    std::unique_ptr<RunningProgram> ghost;
    const auto ghostIdentifier = "0-" + nameOfThisRun ("restored-ghost");
    if (unanswerableHostBeside)
    {
        ghost = herald_tests::publishFromShell (
            type, ghostIdentifier + "::Gone Room",
            { "herald_port=6512", "herald_host=" + nameOfThisRun ("restored-gone-room") + ".local." });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return listedService (processor, ghostIdentifier).has_value(); }, patienceMs));
    }

    restoreState (processor, fromUTF8 (peerIdentifier), "Live Room", fromUTF8 (savedProject));

    // The peer binds 127.0.0.1, the address its host name has; its announcement names
    // that host, which discovery looks up. Without a reverse record, which cases running
    // at once would all claim.
    RunningProgram peer (QUORVEL_STANDIN_PEER_PATH, { "--address", "127.0.0.1", "--project", "/Volumes/Sessions/Other.vtp" });
    ASSERT_TRUE (peer.waitForOutput ("stand-in peer: receiving", std::chrono::seconds (10))) << peer.errors();
    auto address = herald_tests::avahiPublish ({ "-a", "-R", peerHost, "127.0.0.1" });
    auto announcement =
        herald_tests::avahiPublish ({ "-s", "-H", peerHost, peerIdentifier + "::Live Room", type, "7777", "herald_port=6512" });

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
    EXPECT_EQ (listed->hostName, juce::String (peerHost));
}

INSTANTIATE_TEST_SUITE_P (RealWorld, RestoredInstance, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& tested)
                          { return tested.param ? std::string ("NextToAnUnanswerableHost") : std::string ("Alone"); });

//==============================================================================
// A reopened document on a network where others come and go: only what happens to its
// own peer's record moves the link or asks the peer again.
class BusyNetwork : public herald_tests::DnssdTest
{
protected:
    // Announced all at once; returns once the daemon has established every one.
    static std::vector<std::unique_ptr<RunningProgram>> announceAll (const std::vector<std::vector<std::string>>& announcements)
    {
        std::vector<std::unique_ptr<RunningProgram>> running;
        for (const auto& arguments : announcements)
            running.push_back (std::make_unique<RunningProgram> ("avahi-publish", arguments));
        for (const auto& publisher : running)
            EXPECT_TRUE (publisher->waitForErrors ("Established under name", std::chrono::seconds (15))) << publisher->errors();
        return running;
    }

    bool listsRecordNamed (const QuorvelAudioProcessor& processor, const juce::String& name) const
    {
        const auto& services = processor.zeroConfManager->services;
        return std::any_of (services.begin(), services.end(),
                            [&] (const ZeroConfService& s) { return s.uuid == fromUTF8 (peerIdentifier) && s.name == name; });
    }

    std::pair<std::set<int>, std::set<int>> connectionsOf (const TestPeer& peer) const
    {
        return { connectionsTo (peer.address(), 6512), connectionsTo (peer.address(), 6513) };
    }

    const std::string type = herald_tests::uniqueType ('n');
    const std::string peerIdentifier = nameOfThisRun ("busy-network-peer");
    const std::string savedProject = "/Volumes/Sessions/Busy.vtp";
};

TEST_F (BusyNetwork, OnlyThePeersOwnRecordMovesTheLinkOrAsksAgain)
{
    TestPeer peer;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    discoverPrivately (processor, processor, type);
    ASSERT_TRUE (access.waitForSockets (std::chrono::seconds (10)));
    restoreState (processor, fromUTF8 (peerIdentifier), "Live Room", fromUTF8 (savedProject));

    const std::vector<std::string> peerEntries { "herald_port=6512", "herald_host=" + peer.address() + "." };
    auto announcement = herald_tests::publishFromShell (type, peerIdentifier + "::Live Room", peerEntries);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return requestsReceived (peer, savedProject) == 1; }, patienceMs));
    const auto connections = connectionsOf (peer);
    ASSERT_EQ (connections.first.size(), 1u);

    // Twenty more: hosts given by address, hosts whose address arrives a moment later,
    // hosts no one answers for, and the daemon's own host.
    std::vector<std::vector<std::string>> others;
    std::vector<std::vector<std::string>> addresses;
    std::vector<std::pair<std::string, bool>> otherIdentifiers; // and whether it gets an address
    for (int i = 0; i < 20; ++i)
    {
        const auto identifier = nameOfThisRun ("busy-network-other");
        std::vector<std::string> arguments { "-s", identifier + "::Other " + std::to_string (i), type, "7777", "herald_port=6512" };
        if (i % 4 == 0)
            arguments.push_back ("herald_host=" + addressWithNoListener() + ".");
        if (i % 4 == 1 || i % 4 == 2)
        {
            const auto host = nameOfThisRun ("busy-network-host") + ".local";
            arguments.push_back ("herald_host=" + host + ".");
            if (i % 4 == 1)
                addresses.push_back ({ "-a", "-R", host, addressWithNoListener() });
        }
        others.push_back (arguments);
        otherIdentifiers.emplace_back (identifier, i % 4 != 2);
    }
    auto answering = announceAll (addresses);
    auto appeared = announceAll (others);

    const auto allListed = [&]
    {
        return std::all_of (otherIdentifiers.begin(), otherIdentifiers.end(), [&] (const auto& other)
        {
            const auto listed = listedService (processor, other.first);
            return listed.has_value() && (! other.second || listed->ipAddress.isNotEmpty());
        });
    };
    ASSERT_TRUE (pumpMessagesUntil (allListed, patienceMs));
    appeared.clear();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.zeroConfManager->services.size() == 1; }, patienceMs));

    // A load posted for any of those events would have reached the peer well within this.
    pumpMessagesFor (1000);
    EXPECT_EQ (requestsReceived (peer, savedProject), 1u);
    EXPECT_EQ (connectionsOf (peer), connections) << "the link was made again";

    // Renamed: announced under its new name before the old one goes.
    auto renamed = herald_tests::publishFromShell (type, peerIdentifier + "::Mix Room", peerEntries);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return listsRecordNamed (processor, "Mix Room"); }, patienceMs));
    announcement.reset();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! listsRecordNamed (processor, "Live Room"); }, patienceMs));
    pumpMessagesFor (1000);
    EXPECT_EQ (requestsReceived (peer, savedProject), 1u);
    EXPECT_EQ (connectionsOf (peer), connections) << "the link was made again";
    EXPECT_EQ (access.destination().name, "Mix Room");
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        EXPECT_EQ (processor.connectedServiceName, "Mix Room");
    }

    // Withdrawn, and announced again: a peer that restarted learns the project again.
    renamed.reset();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! listedService (processor, peerIdentifier).has_value(); }, patienceMs));
    auto again = herald_tests::publishFromShell (type, peerIdentifier + "::Mix Room", peerEntries);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return requestsReceived (peer, savedProject) == 2; }, patienceMs));
    // Past the next poll, and past the next rebuild of the list.
    pumpMessagesFor (2500);
    EXPECT_EQ (requestsReceived (peer, savedProject), 2u);
}
} // namespace
