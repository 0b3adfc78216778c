#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostNameResolver.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "ZeroConfManager.h"

#include "herald/TestHerald.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Against the real avahi-daemon: peers are announced with avahi-publish on this
// machine, whose host name resolves to an address of its own through nss-mdns.

using namespace herald_tests;

namespace
{
// Discovery polls every 2 s, and Avahi's library hands over one event per poll, so a
// busy daemon can take several polls to report a change.
constexpr int discoveryPatienceMs = 30000;

struct CountingDelegate : public ZeroConfManager::Delegate
{
    explicit CountingDelegate (const ZeroConfManager& m) : manager (m) {}

    void zeroConfServicesChanged() override
    {
        ++notifications;
        lastListSize = manager.services.size();
    }

    const ZeroConfManager& manager;
    int notifications = 0;
    size_t lastListSize = 0;
};

const ZeroConfService* findByUuid (const std::vector<ZeroConfService>& services, const std::string& uuid)
{
    const auto found = std::find_if (services.begin(), services.end(),
                                     [&] (const ZeroConfService& s) { return s.uuid == juce::String (uuid); });
    return found != services.end() ? &*found : nullptr;
}

using DnssdDiscovery = DnssdTest;

//==============================================================================
TEST_F (DnssdDiscovery, PeerOnThisMachineAppearsWithItsRecordAndGoes)
{
    // A service type of this process's own, so that the list holds nothing else.
    const auto type = uniqueType ('m');
    const auto uuid = uniqueName ("peer");
    auto publisher = publishFromShell (type, uuid + "::Shell Peer", { "herald_port=6512" });

    ZeroConfManager manager (type);
    CountingDelegate delegate (manager);
    manager.setDelegate (&delegate);
    manager.startBrowsing();

    // The record is listed at once; its address comes once its host's look-up answers.
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return ! manager.services.empty() && manager.services.front().ipAddress.isNotEmpty(); }, discoveryPatienceMs));
    ASSERT_EQ (manager.services.size(), 1u);

    const auto peer = manager.services.front();
    EXPECT_EQ (peer.uuid, juce::String (uuid));
    EXPECT_EQ (peer.name, "Shell Peer");
    EXPECT_EQ (peer.port, 6512);
    EXPECT_EQ (peer.hostName, juce::String (daemonHostName()));
    EXPECT_FALSE (peer.hostName.endsWithChar ('.'));
    EXPECT_FALSE (peer.ipAddress.isEmpty());
    EXPECT_EQ (juce::IPAddress (peer.ipAddress).toString(), peer.ipAddress);
    EXPECT_TRUE (peer.isLocal);
    EXPECT_GE (delegate.notifications, 1);

    const auto notificationsBefore = delegate.notifications;
    publisher->stop();

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return manager.services.empty(); }, discoveryPatienceMs));
    EXPECT_GT (delegate.notifications, notificationsBefore);
    EXPECT_EQ (delegate.lastListSize, 0u);
}

//==============================================================================
// Anyone on the network may announce a host that no one answers for (a peer that vanished
// without a goodbye leaves one behind): its look-up, away from the message thread, holds
// up neither the poll nor the records of the others. Announced through the test back end,
// looked up through the daemon's name service.
TEST_F (DnssdDiscovery, AHostNoOneAnswersHoldsUpNeitherThePollNorTheOtherRecords)
{
    const auto announce = [] (const std::string& instance, const std::string& host)
    {
        auto announcer = std::make_unique<herald::test::Herald> (herald::TEST_DRIVER);
        announcer->data = { { "herald_host", host }, { "herald_port", "6512" } };
        EXPECT_TRUE (announcer->announce (0, instance));
        return announcer;
    };
    // Names of this case's own, so that no answer is remembered from another case.
    const auto ghostHost = uniqueName ("unanswered") + ".local";
    const auto peerHost = uniqueName ("answered") + ".local";
    auto peerAddress = avahiPublish ({ "-a", "-R", peerHost, "127.0.0.1" });
    const auto ghost = announce ("a-ghost::Ghost", ghostHost + ".");
    const auto peer = announce ("b-peer::Peer", peerHost + ".");

    ZeroConfManager manager (herald::TEST_DRIVER);
    CountingDelegate delegate (manager);
    manager.setDelegate (&delegate);

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    manager.startBrowsing();
    EXPECT_LT (Clock::now() - started, std::chrono::milliseconds (500)) << "the first poll waited for a look-up";

    // Listed at once, in instance-name order; the addresses come with the answers.
    ASSERT_EQ (manager.services.size(), 2u);
    EXPECT_EQ (manager.services[0].uuid, "a-ghost");
    EXPECT_EQ (manager.services[1].uuid, "b-peer");
    EXPECT_EQ (delegate.notifications, 2);

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return manager.services[1].ipAddress == "127.0.0.1"; }, 2000))
        << "the peer's address waited for the ghost's";
    EXPECT_TRUE (manager.services[1].isLocal);
    EXPECT_EQ (delegate.notifications, 3) << "the peer's address changed the list";

    // Another announcement while the ghost's look-up is under way: its poll waits for none.
    const auto other = announce ("c-other::Other", ghostHost + ".");
    const auto polled = Clock::now();
    manager.timerCallback();
    EXPECT_LT (Clock::now() - polled, std::chrono::milliseconds (500));
    ASSERT_EQ (manager.services.size(), 3u);
    EXPECT_EQ (delegate.notifications, 4);

    // The ghost's failure changes nothing in the list, so no one is told of it.
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return HostNameResolver::shared().addressOf (ghostHost, false, nullptr).known; }, 15000));
    quorvel::test::pumpMessagesFor (200);
    EXPECT_EQ (delegate.notifications, 4);
    EXPECT_TRUE (manager.services[0].ipAddress.isEmpty());
    EXPECT_FALSE (manager.services[0].isLocal);
    EXPECT_EQ (manager.services[1].ipAddress, "127.0.0.1");
}

//==============================================================================
// Counts the notifications that reach the processor once it is fully constructed; one
// during the construction goes to the processor's own operation.
class ObservedProcessor : public QuorvelAudioProcessor
{
public:
    void zeroConfServicesChanged() override
    {
        ++notificationsAfterConstruction;
        QuorvelAudioProcessor::zeroConfServicesChanged();
    }

    int notificationsAfterConstruction = 0;
};

TEST_F (DnssdDiscovery, ProcessorConstructedWhileAPeerIsAnnouncedListsItAndSwitchesNothing)
{
    const auto uuid = uniqueName ("early");
    const auto instance = uuid + "::Early Peer";
    auto publisher = publishFromShell ("_vontrel._udp", instance, { "herald_port=6512" });
    ASSERT_FALSE (avahiBrowseLine ("_vontrel._udp", instance).empty()) << "the daemon never listed the peer";

    ObservedProcessor processor;
    ASSERT_NE (processor.zeroConfManager, nullptr);

    // The poll inside the construction takes only what the daemon has already sent,
    // which is seldom the answer to a browse begun a moment earlier; the timer's
    // polls bring the rest.
    // The record is listed at once; its address comes once its host's look-up answers.
    const bool listedByConstruction = findByUuid (processor.zeroConfManager->services, uuid) != nullptr;
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&]
        {
            const auto* listed = findByUuid (processor.zeroConfManager->services, uuid);
            return listed != nullptr && listed->ipAddress.isNotEmpty();
        },
        discoveryPatienceMs));

    if (! listedByConstruction)
    {
        EXPECT_GE (processor.notificationsAfterConstruction, 1);
    }

    const auto* peer = findByUuid (processor.zeroConfManager->services, uuid);
    EXPECT_EQ (peer->name, "Early Peer");
    EXPECT_EQ (peer->port, 6512);
    EXPECT_TRUE (peer->isLocal);

    // Nothing was saved or chosen for it: there was no saved destination to find.
    const std::lock_guard<std::mutex> lock (processor.settingsMutex);
    EXPECT_TRUE (processor.connectedServiceUUID.isEmpty());
    EXPECT_TRUE (processor.connectedServiceName.isEmpty());
    EXPECT_TRUE (processor.connectedProjectPath.isEmpty());
    EXPECT_TRUE (processor.openConnectedProjectAutomatically);
}
} // namespace
