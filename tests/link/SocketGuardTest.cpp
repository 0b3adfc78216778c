#include <gtest/gtest.h>

#include "Eventually.h"
#include "HostedEditor.h"
#include "LinkObservation.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

// Each link task takes its socket's guard again right after each poll. The tests take
// the guards through the helpers, which take them as every call from outside a task does.

namespace
{
using namespace std::chrono_literals;
using namespace quorvel::test;

constexpr auto patience = 10s;
// The receive task's poll time-out: without its wake-up, a take would wait this long.
constexpr auto onePoll = 500ms;

const Bytes marker { 0x4d, 0x4b };

long long milliseconds (std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (d).count();
}

//==============================================================================
struct BusyTaskCase
{
    const char* description;
    bool publisher; // the send task's guard, else the receive task's
};

void PrintTo (const BusyTaskCase& c, std::ostream* os) { *os << c.description; }

const auto byDescription = [] (const auto& info) { return std::string (info.param.description); };

class TakingAGuardWhileItsTaskIsBusy : public testing::TestWithParam<BusyTaskCase>
{
};

TEST_P (TakingAGuardWhileItsTaskIsBusy, GetsInEveryTimeWellWithinOnePoll)
{
    const auto publisher = GetParam().publisher;
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);
    detachDiscovery (*processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    // The receive task polls a subscriber with nothing to read in any case. The send task
    // is made to wait for a subscription that never comes: it polls for it in slices
    // under its guard, holding the marker back.
    if (publisher)
    {
        access.setSubscriptionTimeout (1h);
        ASSERT_TRUE (access.connectTo (addressWithNoListener()));
        access.enqueue (marker);
    }

    constexpr int takes = 50;
    std::packaged_task<std::chrono::steady_clock::duration()> takeInARow ([access, publisher]
    {
        std::chrono::steady_clock::duration longest {};
        for (int i = 0; i < takes; ++i)
        {
            const auto started = std::chrono::steady_clock::now();
            (void) (publisher ? access.publisherExists() : access.subscriberExists());
            longest = std::max (longest, std::chrono::steady_clock::now() - started);
        }
        return longest;
    });
    auto longestTake = takeInARow.get_future();
    std::thread taker (std::move (takeInARow));

    if (longestTake.wait_for (patience) != std::future_status::ready)
    {
        // Shut out for good: the take would get in only once the task ends, so the thread
        // and the processor are left be rather than hang the test.
        taker.detach();
        (void) processor.release();
        FAIL() << "a take of the guard never got in";
    }
    taker.join();

    EXPECT_LT (milliseconds (longestTake.get()), milliseconds (onePoll) / 2);

    // The task was busy all along.
    EXPECT_FALSE (access.sendTaskEnded());
    EXPECT_FALSE (access.receiveTaskEnded());
    if (publisher)
    {
        EXPECT_TRUE (access.awaitingSubscription());
        EXPECT_EQ (access.queuedMessageCount(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P (Guards, TakingAGuardWhileItsTaskIsBusy,
                          testing::Values (BusyTaskCase { "PublisherWhileTheSendTaskAwaitsASubscription", true },
                                           BusyTaskCase { "SubscriberWhileTheReceiveTaskPolls", false }),
                          byDescription);

//==============================================================================
// The other way round: a thread that takes both guards again and again, without a pause,
// keeps neither task from its work.
TEST (TakingTheGuardsWithoutPause, KeepsNeitherTaskFromItsWork)
{
    TestPeer peer;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    detachDiscovery (processor);
    ASSERT_TRUE (linkProcessorToPeer (processor, peer));
    HostedEditor editor (processor);

    std::atomic<bool> done { false };
    std::thread taker ([&]
    {
        while (! done)
        {
            (void) access.publisherExists();
            (void) access.subscriberExists();
        }
    });

    constexpr std::uint8_t count = 20;
    for (std::uint8_t i = 0; i < count; ++i)
        access.enqueue ({ 0x4d, i });

    const auto isMarker = [] (const Bytes& m) { return m.size() == 2 && m[0] == 0x4d; };
    const auto allSent = eventually ([&] {
        const auto all = peer.received();
        return std::count_if (all.begin(), all.end(), isMarker) == count;
    }, patience);
    const auto received = publishUntilShown (peer, editor.currentProjectLabel(), "/while/taken.prj");

    done = true;
    taker.join();

    EXPECT_TRUE (allSent) << "the send task sent too little while the guards were taken";
    EXPECT_TRUE (received) << "the receive task received nothing while the guards were taken";
}
} // namespace
