#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "ZeroConfManager.h"

#include <algorithm>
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

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return ! manager.services.empty(); }, discoveryPatienceMs));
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
    const bool listedByConstruction = findByUuid (processor.zeroConfManager->services, uuid) != nullptr;
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return findByUuid (processor.zeroConfManager->services, uuid) != nullptr; }, discoveryPatienceMs));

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
