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
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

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

//==============================================================================
// Lets one caller at a time draw its turn of the guard, so that the order in which turns
// are drawn is known: a caller may draw once the one before it has drawn. A take of a
// guard that is held or waited for draws its turn and raises the guard's wake-up in one
// step, so the raise tells that the drawer has drawn; one that got in straight away has
// drawn too.
class TurnDrawing
{
public:
    explicit TurnDrawing (SocketGuard& g) : guard (g) {}

    /** Waits until no other caller is drawing; the caller's place in the drawing order. */
    std::uint64_t begin()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return ! drawing; });
        drawing = true;
        return nextPlace++;
    }

    /** The drawer's, once it has the guard. */
    void drawn (std::uint64_t place)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (drawing && place == nextPlace - 1)
            endDrawing();
    }

    /** Watches the wake-up until stopped: a raise ends the drawing in progress. */
    void watch (const std::atomic<bool>& stop)
    {
        pollfd item { guard.wakeUpDescriptor(), POLLIN, 0 };
        while (! stop)
        {
            if (::poll (&item, 1, 1) <= 0)
                continue;

            const std::lock_guard<std::mutex> lock (mutex);
            if (drainWakeUp() && drawing)
                endDrawing();
        }
    }

private:
    // Every raise in the pipe is the drawer's: the one before it drained its own, if any,
    // before it let this one draw.
    void endDrawing()
    {
        (void) drainWakeUp();
        drawing = false;
        changed.notify_all();
    }

    bool drainWakeUp()
    {
        bool raised = false;
        char bytes[64];
        while (::read (guard.wakeUpDescriptor(), bytes, sizeof (bytes)) > 0)
            raised = true;
        return raised;
    }

    SocketGuard& guard;
    std::mutex mutex;
    std::condition_variable changed;
    bool drawing = false;
    std::uint64_t nextPlace = 0;
};

// Several callers waiting on one guard at once, while its task takes the guard again and
// again, each time after the calls that wait: every take gets in, in the order the turns
// were drawn, and none waits long. Waking one waiter where all must look (the woken one
// may not be next, and goes back to sleep) would leave them all waiting.
TEST (SocketGuardInTurn, CallersWaitingTogetherAllGetInInTheOrderTheyDrewAgainstABusyTask)
{
    constexpr int callers = 8;
    constexpr int takesEach = 100;

    // Shared with the threads, which a guard that never lets them in leaves waiting.
    struct Scene
    {
        SocketGuard guard { SocketGuard::WakeUp::pipe };
        TurnDrawing drawing { guard };
        std::atomic<bool> callersDone { false };
        std::atomic<bool> watchStopped { false };
        std::atomic<int> waiting { 0 };                    // between drawing and getting in
        int mostWaitingBehindTheTask = 0;                  // under the guard
        std::vector<std::uint64_t> servedPlaces;          // under the guard
        std::chrono::steady_clock::duration longestWait {}; // under the guard
        std::uint64_t taskTakes = 0;                       // under the guard
    };
    const auto scene = std::make_shared<Scene>();
    ASSERT_GE (scene->guard.wakeUpDescriptor(), 0);

    std::thread task ([scene]
    {
        while (! scene->callersDone)
        {
            const auto lock = scene->guard.takeAfterWaitingCalls();
            ++scene->taskTakes;
            // Busy under the guard, as a poll is, until calls pile up behind it (or for a
            // moment at most): callers go on drawing while the task holds the guard.
            const auto busyUntil = std::chrono::steady_clock::now() + 20ms;
            int waitingNow = 0;
            while ((waitingNow = scene->waiting.load()) < 3 && ! scene->callersDone
                   && std::chrono::steady_clock::now() < busyUntil) {}
            scene->mostWaitingBehindTheTask = std::max (scene->mostWaitingBehindTheTask, waitingNow);
        }
    });
    std::thread watcher ([scene] { scene->drawing.watch (scene->watchStopped); });

    std::vector<std::future<void>> callerRuns;
    std::vector<std::thread> callerThreads;
    for (int c = 0; c < callers; ++c)
    {
        std::packaged_task<void()> run ([scene]
        {
            for (int i = 0; i < takesEach; ++i)
            {
                const auto place = scene->drawing.begin();
                ++scene->waiting;
                const auto started = std::chrono::steady_clock::now();
                const auto lock = scene->guard.takeInTurn();
                const auto waited = std::chrono::steady_clock::now() - started;
                --scene->waiting;
                scene->drawing.drawn (place);

                scene->servedPlaces.push_back (place);
                scene->longestWait = std::max (scene->longestWait, waited);
            }
        });
        callerRuns.push_back (run.get_future());
        callerThreads.emplace_back (std::move (run));
    }

    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto allEnded = std::all_of (callerRuns.begin(), callerRuns.end(), [&] (const std::future<void>& run)
    {
        return run.wait_until (deadline) == std::future_status::ready;
    });

    scene->callersDone = true;
    scene->watchStopped = true;
    if (! allEnded)
    {
        // Left waiting for good: the threads are left be rather than hang the test.
        for (auto& thread : callerThreads)
            thread.detach();
        task.detach();
        watcher.detach();
        FAIL() << "callers were still waiting for the guard after " << patience.count() << " s";
    }

    for (auto& thread : callerThreads)
        thread.join();
    task.join();
    watcher.join();

    // What the test is about happened: calls waited together, behind the task. Of the
    // callers the task saw between drawing and getting in, one at most was still drawing.
    EXPECT_GE (scene->mostWaitingBehindTheTask, 3);
    EXPECT_GT (scene->taskTakes, 0u);

    ASSERT_EQ (scene->servedPlaces.size(), static_cast<std::size_t> (callers * takesEach));
    const auto& served = scene->servedPlaces;
    const auto inTurn = static_cast<std::size_t> (std::is_sorted_until (served.begin(), served.end()) - served.begin());
    EXPECT_EQ (inTurn, served.size()) << "the takes served in the order their turns were drawn, before one got in out of turn";

    // Behind at most the other callers and one of the task's takes.
    EXPECT_LT (milliseconds (scene->longestWait), milliseconds (onePoll) / 2);
}
} // namespace
