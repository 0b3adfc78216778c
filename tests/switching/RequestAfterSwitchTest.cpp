#include <gtest/gtest.h>

#include "Eventually.h"
#include "LinkObservation.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "SavedState.h"
#include "TestPeer.h"

#include <memory>
#include <string>
#include <thread>

// A publisher that has just connected drops what it sends until the peer's subscription
// has come back; the request queued right after a switch is exactly such a message, and
// it is the one that links a reopened document to its peer.

namespace
{
using namespace std::chrono_literals;
using namespace quorvel::test;

constexpr auto patience = 10s;
constexpr int rounds = 20;

// The fixture holds the subscription wait open for an hour: a request that arrives within
// this went out because the peer's subscription was seen, not because the wait ran out.
constexpr int arrivalLimitMs = 10000;

class RequestAfterSwitch : public ::testing::Test
{
protected:
    RequestAfterSwitch()
    {
        detachDiscovery (processor);
        EXPECT_TRUE (access.waitForSockets (patience));
        access.setSubscriptionTimeout (1h);
        processor.zeroConfManager->services = { serviceOf (peerA, "uuid-a", "Peer A"), serviceOf (peerB, "uuid-b", "Peer B") };
    }

    void setPath (const std::string& path)
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedProjectPath = juce::String::fromUTF8 (path.c_str());
    }

    // As a restore leaves the settings.
    void save (const juce::String& uuid, const juce::String& name, const std::string& path)
    {
        setPath (path);
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedServiceUUID = uuid;
        processor.connectedServiceName = name;
    }

    // Queues a request for a marker path of the round's own and waits until the peer has
    // it: messages reach a peer in the order queued, so what it has not received by then
    // was never sent to it.
    bool markerArrivesAt (const TestPeer& peer, int round)
    {
        const auto marker = "/marker-" + std::to_string (round) + ".prj";
        setPath (marker);
        processor.loadConnectedProject();
        return requestArrives (peer, marker, arrivalLimitMs);
    }

    // Every round moves the link to the other peer, so each request is the first
    // message on a fresh connection.
    TestPeer& peerForRound (int round) { return round % 2 == 0 ? peerA : peerB; }
    juce::String uuidForRound (int round) { return round % 2 == 0 ? "uuid-a" : "uuid-b"; }

    TestPeer peerA, peerB;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
};

TEST_F (RequestAfterSwitch, QueuedRightAfterEverySwitchReachesTheNewPeer)
{
    for (int round = 0; round < rounds; ++round)
    {
        const auto path = "/projects/direct-" + std::to_string (round) + ".prj";
        auto& peer = peerForRound (round);

        processor.setDestinationService (processor.zeroConfManager->services[static_cast<size_t> (round % 2)]);
        setPath (path);
        processor.loadConnectedProject();

        ASSERT_TRUE (requestArrives (peer, path, arrivalLimitMs)) << "request of round " << round << " lost";
    }
}

TEST_F (RequestAfterSwitch, PostedWhenTheSavedDestinationIsFoundReachesIt)
{
    for (int round = 0; round < rounds; ++round)
    {
        const auto path = "/projects/found-" + std::to_string (round) + ".prj";
        auto& peer = peerForRound (round);

        save (uuidForRound (round), {}, path);
        processor.zeroConfServicesChanged();

        ASSERT_TRUE (requestArrives (peer, path, arrivalLimitMs)) << "request of round " << round << " lost";
    }
}

// Each restore of the local destination links to the last local service anew (the same
// one from the second round on: a fresh connection all the same) and asks it once.
TEST_F (RequestAfterSwitch, TheRequestOfARestoredLocalDestinationReachesTheLastLocalService)
{
    processor.zeroConfManager->services = { serviceOf (peerA, "uuid-a", "Here A", true),
                                            serviceOf (peerB, "uuid-b", "Here B", true) };

    for (int round = 0; round < rounds / 2; ++round)
    {
        const auto path = "/projects/local-" + std::to_string (round) + ".prj";
        restoreState (processor, {}, Zundo::kLocalDestinationName, juce::String (path));

        ASSERT_TRUE (requestArrives (peerB, path, arrivalLimitMs)) << "request of round " << round << " lost";
        ASSERT_TRUE (markerArrivesAt (peerB, round));
        EXPECT_EQ (requestsReceived (peerB, path), 1u) << "round " << round;
        EXPECT_EQ (requestsReceived (peerA, path), 0u) << "round " << round;
    }
}

//==============================================================================
TEST (RequestToADestinationWithoutListener, IsHeldBackBoundedlyThenDroppedWhileQueueingGoesOn)
{
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    detachDiscovery (processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    // Held open for as long as the test looks, however slowly it runs.
    access.setSubscriptionTimeout (1h);
    const auto switched = std::chrono::steady_clock::now();
    processor.setDestinationService (serviceAt (addressWithNoListener(), "uuid-silent", "Silent"));

    constexpr std::size_t queued = 200;
    for (std::size_t i = 0; i < queued; ++i)
        processor.loadConnectedProject();

    // Every enqueue returned while the send task was still waiting: the message thread
    // never waits for a subscription. Nothing went out in the meantime.
    EXPECT_TRUE (access.awaitingSubscription());
    EXPECT_EQ (access.queuedMessageCount(), queued);

    // The wait is bounded, counted from the switch: then the queue empties, ZeroMQ
    // dropping what no one takes. Set back only once more than the default has passed
    // since the switch, the wait is over at once; a deadline counted from anything later
    // than the switch would hold the queue for up to the whole time again.
    const auto timeout = QuorvelLinkTestAccess::subscriptionTimeout();
    std::this_thread::sleep_until (switched + timeout + timeout / 4);
    ASSERT_TRUE (access.awaitingSubscription());
    ASSERT_EQ (access.queuedMessageCount(), queued);

    const auto setBack = std::chrono::steady_clock::now();
    access.setSubscriptionTimeout (timeout);
    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }, patience));
    const auto emptiedAfterMs =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - setBack).count();
    EXPECT_LT (emptiedAfterMs, (timeout / 4).count()) << "milliseconds from setting the time-out back to an empty queue";
    EXPECT_FALSE (access.awaitingSubscription());
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - switched).count(),
               timeout.count());

    // Without a new switch nothing is held back again.
    for (std::size_t i = 0; i < queued; ++i)
        processor.loadConnectedProject();
    EXPECT_FALSE (access.awaitingSubscription());
    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }, patience));
}

TEST (RequestToADestinationWithoutListener, DestroyingTheProcessorDuringTheWaitDoesNotSitItOut)
{
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);
    detachDiscovery (*processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    const auto switched = std::chrono::steady_clock::now();
    processor->setDestinationService (serviceAt (addressWithNoListener(), "uuid-silent", "Silent"));
    processor->loadConnectedProject();
    ASSERT_TRUE (access.awaitingSubscription());
    ASSERT_GT (access.queuedMessageCount(), 0u);

    processor.reset();

    // Bounded by the shut-down, not by the subscription that never comes.
    EXPECT_LT (std::chrono::steady_clock::now(), switched + QuorvelLinkTestAccess::subscriptionTimeout());
}
} // namespace
