#include <gtest/gtest.h>

#include "MessagePump.h"

#include "Eventually.h"
#include "HostedEditor.h"
#include "LinkObservation.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::Bytes;
using quorvel::test::eventually;
using quorvel::test::TestPeer;

// Generous: these limits only tell a hang from a working shut-down. The real figures
// come from the benchmarks.
constexpr auto hangLimit = 5s;
constexpr auto patience = 10s;

std::set<pid_t> threadsOfThisProcess()
{
    std::set<pid_t> threads;
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                threads.insert (static_cast<pid_t> (std::stoi (entry->d_name)));
        ::closedir (dir);
    }
    return threads;
}

std::chrono::milliseconds timeToDestroy (std::unique_ptr<QuorvelAudioProcessor>& processor)
{
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
}

// The framework's shared timer thread comes with the first processor and stays; let it
// exist before threads are counted.
void warmUp()
{
    QuorvelAudioProcessor first;
}

const Bytes marker { 0x4d, 0x4b };

//==============================================================================
// While closed, holds back the creation of publisher sockets in this test program, so
// that a test can queue a message before the send task has its publisher, every time.
// The real zmq_socket still creates the socket.
class PublisherCreationGate
{
public:
    static PublisherCreationGate& instance()
    {
        static PublisherCreationGate gate;
        return gate;
    }

    void setClosed (bool shouldBeClosed)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            closed = shouldBeClosed;
        }
        changed.notify_all();
    }

    void passFor (int socketType)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (socketType != ZMQ_PUB && socketType != ZMQ_XPUB)
            return;
        ++waiting;
        changed.notify_all();
        changed.wait (lock, [this] { return ! closed; });
        --waiting;
    }

    bool holdsAPublisherBack (std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, timeout, [this] { return waiting > 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
};

struct GateClosedInScope
{
    GateClosedInScope() { PublisherCreationGate::instance().setClosed (true); }
    ~GateClosedInScope() { PublisherCreationGate::instance().setClosed (false); }
};
} // namespace

extern "C" void* zmq_socket (void* context, int type)
{
    PublisherCreationGate::instance().passFor (type);

    using SocketFunction = void* (*) (void*, int);
    static const auto realSocket = reinterpret_cast<SocketFunction> (::dlsym (RTLD_NEXT, "zmq_socket"));
    return realSocket (context, type);
}

namespace
{
TEST (Transport, MessageQueuedBeforeThePublisherExistsIsSentOnceItDoes)
{
    TestPeer peer;
    auto& gate = PublisherCreationGate::instance();

    std::unique_ptr<QuorvelAudioProcessor> processor;
    GateClosedInScope gateClosed;
    processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);

    // The send task is inside the creation of its publisher, holding the publisher's
    // guard; the message is queued before the publisher exists.
    ASSERT_TRUE (gate.holdsAPublisherBack (patience));
    access.enqueue (marker);

    {
        // Hold the queue while the publisher comes into being and is linked to the
        // peer, so that the message cannot go out before the peer listens.
        auto queueHeld = access.holdQueue();
        gate.setClosed (false);
        ASSERT_TRUE (eventually ([&] { return access.publisherExists(); }));
        ASSERT_TRUE (access.connectTo (peer.address()));

        const Bytes probe { 0xee };
        ASSERT_TRUE (eventually ([&] {
            access.publishDirectly (probe);
            return peer.waitForMessageCount (1, 5ms);
        }));
    }

    EXPECT_TRUE (peer.waitForMessage ([&] (const Bytes& m) { return m == marker; }, patience).has_value());
    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }));
}

TEST (Transport, QueueDrainsWithNoDestination)
{
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    for (int i = 0; i < 500; ++i)
        processor.timerCallback();
    processor.loadConnectedProject();

    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }));
    EXPECT_FALSE (access.sendTaskEnded());
}

TEST (Transport, MessagesReachThePeerInTheOrderTheyWereQueued)
{
    TestPeer peer;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    ASSERT_TRUE (quorvel::test::linkProcessorToPeer (processor, peer));

    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 100; ++i)
    {
        sent.push_back ({ 0x4d, i });
        access.enqueue (sent.back());
    }

    const auto isMarker = [] (const Bytes& m) { return m.size() == 2 && m[0] == 0x4d; };
    ASSERT_TRUE (eventually ([&] {
        const auto all = peer.received();
        return std::count_if (all.begin(), all.end(), isMarker) == (long) sent.size();
    }));

    std::vector<Bytes> arrived;
    for (const auto& m : peer.received())
        if (isMarker (m))
            arrived.push_back (m);
    EXPECT_EQ (arrived, sent);
}

TEST (Transport, GuardedConnectAndDisconnectReportRefusalsInsteadOfThrowing)
{
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    // Never connected there: ZeroMQ refuses the disconnect (ENOENT).
    EXPECT_FALSE (access.disconnectFrom ("127.0.0.1"));
    // A wildcard can be bound but not connected to (EINVAL).
    EXPECT_FALSE (access.connectTo ("*"));

    EXPECT_TRUE (access.connectTo ("127.0.0.1"));
    EXPECT_TRUE (access.disconnectFrom ("127.0.0.1"));
}

//==============================================================================
TEST (Shutdown, RightAfterConstructionReturnsWithinAboutOnePollAndLeavesNoThread)
{
    warmUp();
    const auto before = threadsOfThisProcess();

    auto processor = std::make_unique<QuorvelAudioProcessor>();
    const auto took = timeToDestroy (processor);

    EXPECT_LT (took, hangLimit);
    EXPECT_EQ (threadsOfThisProcess(), before);
}

TEST (Shutdown, WithMessagesQueuedForAPeerThatReadsNothingDoesNotWaitForDelivery)
{
    TestPeer peer;
    warmUp();
    const auto before = threadsOfThisProcess();

    auto processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);
    ASSERT_TRUE (quorvel::test::linkProcessorToPeer (*processor, peer));

    // Far more than the kernel's socket buffers take: without a linger of 0 the
    // context's termination would wait for the peer for ever.
    peer.setStalled (true);
    const Bytes large (32 * 1024, 0x4c);
    for (int i = 0; i < 1500; ++i)
        access.enqueue (large);

    const auto took = timeToDestroy (processor);

    EXPECT_LT (took, hangLimit);
    EXPECT_EQ (threadsOfThisProcess(), before);
}

//==============================================================================
// A signal that reaches a thread blocked in poll(2) makes the call fail with EINTR,
// whatever SA_RESTART says; zmq_poll passes that failure on.
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = [] (int) {};
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGUSR1, &action, &previous);
    }

    ~InterruptingSignal() { ::sigaction (SIGUSR1, &previous, nullptr); }

    /** Signals every thread of this process that sits in poll(2) now; returns how many. */
    int interruptPollingThreads (const std::set<pid_t>& among) const
    {
        int interrupted = 0;
        for (auto thread : among)
        {
            std::ifstream syscallFile ("/proc/self/task/" + std::to_string (thread) + "/syscall");
            long number = -1;
            if (syscallFile >> number && number == SYS_poll)
                interrupted += ::syscall (SYS_tgkill, ::getpid(), thread, SIGUSR1) == 0 ? 1 : 0;
        }
        return interrupted;
    }

private:
    struct sigaction previous {};
};

TEST (ReceiveTask, KeepsReceivingAfterItsPollFailed)
{
    TestPeer peer;
    InterruptingSignal signal;
    warmUp();
    const auto before = threadsOfThisProcess();

    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access (processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    std::set<pid_t> processorThreads;
    for (auto thread : threadsOfThisProcess())
        if (before.count (thread) == 0)
            processorThreads.insert (thread);

    // The receive task is the only one of them that sits in poll(2): the send task
    // waits on its condition variable, ZeroMQ's own threads in epoll.
    int interrupted = 0;
    for (int round = 0; round < 1000 && interrupted < 20; ++round)
    {
        interrupted += signal.interruptPollingThreads (processorThreads);
        std::this_thread::sleep_for (2ms);
    }
    ASSERT_GE (interrupted, 20);
    EXPECT_FALSE (access.receiveTaskEnded());

    // Still receiving: what the peer publishes now reaches the open editor.
    quorvel::test::HostedEditor editor (processor);
    auto& label = editor.currentProjectLabel();
    ASSERT_TRUE (access.connectTo (peer.address()));

    EXPECT_TRUE (quorvel::test::publishUntilShown (peer, label, "/still/receiving.prj"));
    EXPECT_EQ (label.getText(), "receiving.prj");
}

//==============================================================================
// Destroys the processor on a thread of its own and waits no longer than the limit: a
// shut-down that waits on something that never comes is left to itself and reported,
// rather than holding the test until the runner gives up on it. A release on a host
// thread takes its turn on the message thread, so this one goes on dispatching.
std::optional<std::chrono::milliseconds> timeToDestroyWithin (std::unique_ptr<QuorvelAudioProcessor>& processor,
                                                              std::chrono::milliseconds limit)
{
    std::packaged_task<std::chrono::milliseconds()> destroy ([owned = processor.release()]
    {
        std::unique_ptr<QuorvelAudioProcessor> going (owned);
        return timeToDestroy (going);
    });
    auto destroyed = destroy.get_future();
    std::thread destroyer (std::move (destroy));

    const auto ready = [&] { return destroyed.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; };
    if (! quorvel::test::pumpMessagesUntil (ready, static_cast<int> (limit.count())))
    {
        destroyer.detach();
        return std::nullopt;
    }

    destroyer.join();
    return destroyed.get();
}

// Once the context is going, every poll fails at once: a task that tried again at once
// would spin a core, taking its guard each time.
TEST (FailingPolls, LeaveBothTasksNearlyIdleAndTheShutDownPrompt)
{
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);
    quorvel::test::detachDiscovery (*processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    // The send task polls for a subscription that never comes, the receive task for
    // messages; from the shut-down of the context on, both polls fail.
    access.setSubscriptionTimeout (1h);
    ASSERT_TRUE (access.connectTo (quorvel::test::addressWithNoListener()));
    access.enqueue (marker);
    access.shutDownContext();

    const auto receivePollsBefore = access.receivePolls();
    const auto subscriptionPollsBefore = access.subscriptionPolls();
    const auto watchedFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (1s);
    const auto receivePolls = access.receivePolls() - receivePollsBefore;
    const auto subscriptionPolls = access.subscriptionPolls() - subscriptionPollsBefore;
    // A busy machine may wake the test well after the second.
    const auto watchedMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - watchedFrom).count();

    // Counted in polls, not in CPU time: a spinning task gets less of a core the busier
    // the machine is, and an idle one costs more under a sanitizer, but however little it
    // gets, one that spins polls thousands of times a second. A task that waits between
    // its polls polls a few dozen times a second at most: the send task's slices are its
    // shortest wait.
    constexpr std::uint64_t pollsPerSecondOfAWaitingTask = 100;
    const auto mostPolls = pollsPerSecondOfAWaitingTask * static_cast<std::uint64_t> (watchedMs + 999) / 1000;
    EXPECT_LE (receivePolls, mostPolls) << "receive task's polls in " << watchedMs << " ms";
    EXPECT_LE (subscriptionPolls, mostPolls) << "send task's polls in " << watchedMs << " ms";

    // Both were still polling: neither ended, and the marker is still held back.
    EXPECT_GE (receivePolls, 1u);
    EXPECT_GE (subscriptionPolls, 1u);
    EXPECT_FALSE (access.receiveTaskEnded());
    EXPECT_FALSE (access.sendTaskEnded());
    EXPECT_TRUE (access.awaitingSubscription());
    EXPECT_EQ (access.queuedMessageCount(), 1u);

    // A task that waits before its next poll still sees the stop at once: made to wait an
    // hour, so that a shut-down that waited the pause out could not pass for a prompt one.
    access.setFailedPollPause (1h);
    const auto pollsBeforeTheLongPause = access.receivePolls();
    ASSERT_TRUE (eventually ([&] { return access.receivePolls() > pollsBeforeTheLongPause; }, patience));
    // In the hour's pause now: a wake-up raised when the pause was set may end one pause
    // early, no more.
    std::this_thread::sleep_for (200ms);
    EXPECT_LE (access.receivePolls(), pollsBeforeTheLongPause + 2);

    const auto destruction = timeToDestroyWithin (processor, hangLimit);
    ASSERT_TRUE (destruction.has_value()) << "the shut-down waited for the receive task's pause";
    EXPECT_LT (destruction->count(), 1000);
}

//==============================================================================
TEST (SendTask, EndedByAnErrorStaysEndedAndQueuesNothingMore)
{
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    QuorvelLinkTestAccess access (*processor);
    ASSERT_TRUE (access.waitForSockets (patience));

    access.shutDownContext();

    // The send fails with ETERM: the task ends, and the message stays where it was.
    processor->timerCallback();
    ASSERT_TRUE (eventually ([&] { return access.sendTaskEnded(); }));
    EXPECT_EQ (access.queuedMessageCount(), 1u);

    for (int i = 0; i < 10; ++i)
        processor->timerCallback();
    processor->loadConnectedProject();
    EXPECT_EQ (access.queuedMessageCount(), 1u);

    // Every poll of the receive task fails now too; it goes on until it is stopped.
    std::this_thread::sleep_for (100ms);
    EXPECT_FALSE (access.receiveTaskEnded());

    EXPECT_LT (timeToDestroy (processor), hangLimit);
}
} // namespace
