#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "LinkObservation.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "SavedState.h"
#include "TestPeer.h"
#include "herald/TestHerald.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// Discovery tells the processor of every record that comes or goes and of every address
// that arrives. Only what happens to the saved destination's own record moves the link
// or asks the peer again: on a busy network the rest would tear the link down and ask
// the peer for its project many times a minute.

namespace
{
using namespace std::chrono_literals;
using namespace quorvel::test;

constexpr auto patience = 10s;

bool eventuallyWithMessages (const std::function<bool()>& condition)
{
    return pumpMessagesUntil (condition, static_cast<int> (std::chrono::milliseconds (patience).count()));
}

// The local ports of both of the processor's connections to a peer: the same ports mean
// the same connections, never torn down meanwhile.
std::pair<std::set<int>, std::set<int>> connectionsOf (const TestPeer& peer)
{
    return { connectionsTo (peer.address(), 6512), connectionsTo (peer.address(), 6513) };
}

// A processor whose discovery goes through the in-process back end, so that the records
// are the ones this case announces; peers on loopback addresses of their own.
class DiscoveryEvents : public ::testing::Test
{
protected:
    DiscoveryEvents()
    {
        processor.zeroConfManager = std::make_unique<ZeroConfManager> (herald::TEST_DRIVER);
        processor.zeroConfManager->setDelegate (&processor);
        processor.zeroConfManager->startBrowsing();
        EXPECT_TRUE (access.waitForSockets (patience));
    }

    // An announcer at the host given, as a peer announces itself.
    static std::unique_ptr<herald::test::Herald> announce (const std::string& instance, const std::string& host)
    {
        auto announcer = std::make_unique<herald::test::Herald> (herald::TEST_DRIVER);
        announcer->data = { { "herald_host", host }, { "herald_port", "6512" } };
        EXPECT_TRUE (announcer->announce (0, instance));
        return announcer;
    }

    // One poll, as the manager's timer makes it.
    void poll() { processor.zeroConfManager->timerCallback(); }

    std::pair<juce::String, juce::String> savedDestination()
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        return { processor.connectedServiceUUID, processor.connectedServiceName };
    }

    // The restored peer at peerA, linked and asked once, with its open project shown.
    void restoreLinkedTo (const std::string& instance, juce::Label& currentProject)
    {
        restoreState (processor, "uuid-a", "Peer A", project);
        restoredPeer = announce (instance, peerA.address());
        poll();
        ASSERT_TRUE (requestArrives (peerA, project));
        ASSERT_TRUE (publishUntilShown (peerA, currentProject, "/peer/a/open.prj"));
    }

    const std::string project = "/projects/restored.prj";
    TestPeer peerA, peerB;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
    std::unique_ptr<herald::test::Herald> restoredPeer;
};

TEST_F (DiscoveryEvents, OtherRecordsComingAndGoingLeaveTheLinkAsItWas)
{
    HostedEditor editor (processor);
    auto& currentProject = editor.currentProjectLabel();
    ASSERT_NO_FATAL_FAILURE (restoreLinkedTo ("uuid-a::Peer A", currentProject));
    const auto connections = connectionsOf (peerA);
    ASSERT_EQ (connections.first.size(), 1u);

    // Peers that answer, that nothing listens for, and whose host has no address; each
    // arrival and departure is an event of its own. The host without an address is a
    // ".local" name that no one answers: its look-up goes to the avahi-daemon, whereas
    // any other name starts glibc's look-up threads, which ThreadSanitizer, running these
    // cases too, cannot follow.
    const auto nowhere = "nowhere-" + std::to_string (getpid()) + ".local";
    std::vector<std::unique_ptr<herald::test::Herald>> others;
    for (int i = 0; i < 6; ++i)
    {
        const auto host = i % 3 == 0 ? peerB.address() : i % 3 == 1 ? addressWithNoListener() : nowhere;
        others.push_back (announce ("other-" + std::to_string (i) + "::Other " + std::to_string (i), host));
        poll();
    }
    ASSERT_EQ (processor.zeroConfManager->services.size(), 7u);
    while (! others.empty())
    {
        others.pop_back();
        poll();
    }
    ASSERT_EQ (processor.zeroConfManager->services.size(), 1u);

    // Whatever a load posted meanwhile would have sent is on its way before this.
    pumpMessagesFor (300);
    EXPECT_EQ (requestsReceived (peerA, project), 1u);
    EXPECT_EQ (requestsReceived (peerB, project), 0u);
    EXPECT_EQ (connectionsOf (peerA), connections) << "the link was made again";
    EXPECT_EQ (currentProject.getTooltip(), "/peer/a/open.prj") << "the peer's project shown was cleared";
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-a"), juce::String ("Peer A")));
}

// The peer moved: the link follows it and asks it once, there.
TEST_F (DiscoveryEvents, AnAddressChangeRelinksAndAsksOnceAtTheNewAddress)
{
    HostedEditor editor (processor);
    ASSERT_NO_FATAL_FAILURE (restoreLinkedTo ("uuid-a::Peer A", editor.currentProjectLabel()));

    // Gone from one address and there at the other within one poll, as a re-announcement
    // with a new address reads: the list never goes without the peer. (Made before the
    // first goes, the second is another announcer, never one at the first's place.)
    const auto moved = announce ("uuid-a::Peer A", peerB.address());
    restoredPeer.reset();
    poll();
    ASSERT_EQ (processor.zeroConfManager->services.size(), 1u);

    ASSERT_TRUE (requestArrives (peerB, project));
    EXPECT_EQ (access.destination().ipAddress, juce::String (peerB.address()));
    EXPECT_TRUE (eventuallyWithMessages ([&] { return linkedTo (peerB) && unlinkedFrom (peerA); }));

    // And only once: further events change nothing.
    const auto other = announce ("other::Other", addressWithNoListener());
    poll();
    pumpMessagesFor (300);
    EXPECT_EQ (requestsReceived (peerB, project), 1u);
    EXPECT_EQ (requestsReceived (peerA, project), 1u);
}

// A new display name is taken over for what is shown and saved; the link stays.
TEST_F (DiscoveryEvents, ARenamedPeerKeepsItsLinkAndItsNewNameIsSaved)
{
    HostedEditor editor (processor);
    auto& currentProject = editor.currentProjectLabel();
    ASSERT_NO_FATAL_FAILURE (restoreLinkedTo ("uuid-a::Peer A", currentProject));
    const auto connections = connectionsOf (peerA);

    // The new name is announced before the old one goes, as one record after the other.
    const auto renamed = announce ("uuid-a::Studio A", peerA.address());
    poll();
    restoredPeer.reset();
    poll();
    ASSERT_EQ (processor.zeroConfManager->services.size(), 1u);

    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-a"), juce::String ("Studio A")));
    EXPECT_EQ (access.destination().name, "Studio A");
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_NE (std::string (static_cast<const char*> (saved.getData()), saved.getSize()).find ("connectedServiceName=\"Studio A\""),
               std::string::npos);

    pumpMessagesFor (300);
    EXPECT_EQ (requestsReceived (peerA, project), 1u);
    EXPECT_EQ (connectionsOf (peerA), connections) << "the link was made again";
    EXPECT_EQ (currentProject.getTooltip(), "/peer/a/open.prj");
}

//==============================================================================
// The local destination follows the same rule for the local records: the link stays on
// the local peer it is on while that one is listed, and a restore, or the loss of that
// peer, takes the last one listed, asked once.
class LocalDestinationEvents : public ::testing::Test
{
protected:
    LocalDestinationEvents()
    {
        detachDiscovery (processor);
        EXPECT_TRUE (access.waitForSockets (patience));
    }

    void list (std::vector<ZeroConfService> services)
    {
        processor.zeroConfManager->services = std::move (services);
        processor.zeroConfServicesChanged();
    }

    // Whatever a load posted meanwhile would have sent is on its way before this.
    std::map<std::string, std::size_t> requestsSoFar()
    {
        pumpMessagesFor (300);
        return { { "a", requestsReceived (peerA, project) }, { "b", requestsReceived (peerB, project) },
                 { "c", requestsReceived (peerC, project) } };
    }

    const std::string project = "/projects/local.prj";
    TestPeer peerA, peerB, peerC;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
};

TEST_F (LocalDestinationEvents, ARestoredLocalDestinationStaysOnItsPeerUntilThatPeerGoes)
{
    const auto a = serviceOf (peerA, "uuid-a", "Here A", true);
    const auto b = serviceOf (peerB, "uuid-b", "Here B", true);
    const auto c = serviceOf (peerC, "uuid-c", "Here C", true);
    const auto remote = serviceAt (addressWithNoListener(), "uuid-r", "Remote", false);

    list ({ a, remote, b });
    restoreState (processor, {}, Zundo::kLocalDestinationName, juce::String (project));
    EXPECT_EQ (access.destination().uuid, "uuid-b");
    EXPECT_EQ (requestsSoFar(), (std::map<std::string, std::size_t> { { "a", 0 }, { "b", 1 }, { "c", 0 } }));
    const auto connections = connectionsOf (peerB);

    // Another local peer, listed after the one the link is on, and a remote one going.
    list ({ a, b, c });
    list ({ a, b, c, remote });
    EXPECT_EQ (access.destination().uuid, "uuid-b");
    EXPECT_EQ (requestsSoFar(), (std::map<std::string, std::size_t> { { "a", 0 }, { "b", 1 }, { "c", 0 } }));
    EXPECT_EQ (connectionsOf (peerB), connections);

    // The link's peer goes: the last local peer listed takes its place, asked once.
    list ({ a, c });
    EXPECT_EQ (access.destination().uuid, "uuid-c");
    EXPECT_EQ (access.destination().name, Zundo::kLocalDestinationName);
    EXPECT_EQ (requestsSoFar(), (std::map<std::string, std::size_t> { { "a", 0 }, { "b", 1 }, { "c", 1 } }));
    EXPECT_TRUE (eventuallyWithMessages ([&] { return linkedTo (peerC) && unlinkedFrom (peerB); }));
}

TEST_F (LocalDestinationEvents, NoLocalPeerLeftAndOneBackItIsAskedAgain)
{
    const auto a = serviceOf (peerA, "uuid-a", "Here A", true);
    list ({ a });
    restoreState (processor, {}, Zundo::kLocalDestinationName, juce::String (project));
    EXPECT_EQ (requestsSoFar().at ("a"), 1u);

    // Its address not known for a while is no reason to move or ask.
    list ({ serviceAt ("", "uuid-a", "Here A", false) });
    list ({ a });
    EXPECT_EQ (requestsSoFar().at ("a"), 1u);

    list ({});
    list ({ a });
    EXPECT_EQ (requestsSoFar().at ("a"), 2u);
}

// "Local" chosen in the window takes the first local peer; discovery leaves it there.
TEST_F (LocalDestinationEvents, TheLocalPeerTheUserChoseStaysChosen)
{
    const auto a = serviceOf (peerA, "uuid-a", "Here A", true);
    const auto b = serviceOf (peerB, "uuid-b", "Here B", true);
    processor.zeroConfManager->services = { a, b };
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedProjectPath = juce::String (project);
    }
    auto chosen = a;
    chosen.name = Zundo::kLocalDestinationName;
    processor.setDestinationService (chosen);
    ASSERT_TRUE (eventuallyWithMessages ([&] { return linkedTo (peerA); }));
    const auto connections = connectionsOf (peerA);

    list ({ a, b, serviceOf (peerC, "uuid-c", "Here C", true) });
    list ({ a, b });

    EXPECT_EQ (access.destination().uuid, "uuid-a");
    EXPECT_EQ (requestsSoFar(), (std::map<std::string, std::size_t> { { "a", 0 }, { "b", 0 }, { "c", 0 } }));
    EXPECT_EQ (connectionsOf (peerA), connections) << "the link was made again";
    EXPECT_TRUE (unlinkedFrom (peerB));
}
} // namespace
