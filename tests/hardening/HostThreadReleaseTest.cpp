#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostNameResolver.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "SavedState.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// A host may release an instance on a thread of its own while discovery, on the message
// thread, polls, takes in a look-up's answer or tells the instance of an event.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int discoveryPatienceMs = 30000;

// Stands between the discovery manager and the processor, and takes its time, so that
// the release comes while a notification is under way.
struct SlowNotification : public ZeroConfManager::Delegate
{
    explicit SlowNotification (QuorvelAudioProcessor& p) : processor (p) {}

    void zeroConfServicesChanged() override
    {
        underWay = true;
        std::this_thread::sleep_for (300ms);
        processor.zeroConfServicesChanged();
        ended = Clock::now();
        ++notifications;
    }

    QuorvelAudioProcessor& processor;
    std::atomic<bool> underWay { false };
    std::atomic<int> notifications { 0 };
    Clock::time_point ended;
};

// Releases the processor on a thread of the host's once ready() holds, while the message
// thread goes on dispatching; returns when the release has returned.
Clock::time_point releaseOnAHostThread (std::unique_ptr<QuorvelAudioProcessor>& processor,
                                        const std::function<bool()>& ready)
{
    std::atomic<bool> released { false };
    Clock::time_point releasedAt;

    std::thread host ([&] {
        const auto deadline = Clock::now() + std::chrono::milliseconds (discoveryPatienceMs);
        while (! ready() && Clock::now() < deadline)
            std::this_thread::sleep_for (1ms);

        processor.reset();
        releasedAt = Clock::now();
        released = true;
    });

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return released.load(); }, 2 * discoveryPatienceMs));
    host.join();
    return releasedAt;
}

// The processor's discovery, through the real daemon, for a service type of the case's
// own, so that what other tests announce does not reach it and what it announces reaches
// no other test.
void discoverPrivately (QuorvelAudioProcessor& processor, ZeroConfManager::Delegate& delegate, const std::string& type)
{
    processor.zeroConfManager = std::make_unique<ZeroConfManager> (juce::String (type));
    processor.zeroConfManager->setDelegate (&delegate);
    processor.zeroConfManager->startBrowsing();
}

using HostThreadRelease = herald_tests::DnssdTest;

TEST_F (HostThreadRelease, WaitsForTheNotificationUnderWayAndNoneComesAfterIt)
{
    const auto type = herald_tests::uniqueType ('r');
    const auto uuid = herald_tests::uniqueName ("released");
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    // Found, it is switched to: the notification uses the saved texts and the sockets.
    quorvel::test::restoreState (*processor, juce::String (uuid), "Released Peer", "/released/project.prj");

    SlowNotification slow (*processor);
    discoverPrivately (*processor, slow, type);
    // At an address that no test's peer binds.
    auto publisher = herald_tests::publishFromShell (type, uuid + "::Released Peer", { "herald_port=6512", "herald_host=127.0.0.9." });

    const auto releasedAt = releaseOnAHostThread (processor, [&] { return slow.underWay.load(); });
    ASSERT_TRUE (slow.underWay);
    const auto notifications = slow.notifications.load();
    EXPECT_GE (notifications, 1);
    EXPECT_LE (slow.ended, releasedAt) << "released while the notification was still using the processor";

    // Polls and answers that would have come.
    quorvel::test::pumpMessagesFor (2500);
    EXPECT_EQ (slow.notifications.load(), notifications);
}

// The answer of a look-up under way at the release reaches the message thread later,
// when the instance that asked has gone.
TEST_F (HostThreadRelease, AnAnswerThatArrivesAfterTheReleaseIsLeftAlone)
{
    const auto type = herald_tests::uniqueType ('g');
    const auto ghostHost = herald_tests::uniqueName ("released-ghost") + ".local";
    const auto uuid = herald_tests::uniqueName ("released-ghost");
    auto ghost = herald_tests::publishFromShell (type, uuid + "::Gone Room",
                                                 { "herald_port=6512", "herald_host=" + ghostHost + "." });

    auto processor = std::make_unique<QuorvelAudioProcessor>();
    discoverPrivately (*processor, *processor, type);
    const auto listed = [&]
    {
        for (const auto& service : processor->zeroConfManager->services)
            if (service.uuid == juce::String (uuid))
                return true;
        return false;
    };
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (listed, discoveryPatienceMs));
    ASSERT_FALSE (HostNameResolver::shared().addressOf (ghostHost, false, nullptr).known) << "answered already";

    releaseOnAHostThread (processor, [] { return true; });

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return HostNameResolver::shared().addressOf (ghostHost, false, nullptr).known; }, discoveryPatienceMs));
    quorvel::test::pumpMessagesFor (200);
}
} // namespace
