#include "MessageThreadPause.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace
{
// Pauses nest on one thread: an inner one leaves it to the outer, which holds the message
// thread already or has found that it does not come.
thread_local int pausesOnThisThread = 0;

std::mutex& pausesOnOtherThreads()
{
    static std::mutex mutex;
    return mutex;
}

// The functions the pauses post are numbered in the order posted, which is the order the
// message thread runs them in: once it has run one, it has run every one before it.
struct MessageThreadWhereabouts
{
    std::mutex mutex;
    std::uint64_t posted = 0;
    std::uint64_t run = 0;    // the latest that the message thread has run
    std::uint64_t missed = 0; // the latest that a pause stopped waiting for

    // It has not come for a pause, and has run nothing of ours since.
    bool away() const { return run < missed; }
};

MessageThreadWhereabouts& whereabouts()
{
    static MessageThreadWhereabouts known;
    return known;
}
} // namespace

struct MessageThreadPause::Handshake
{
    std::uint64_t number = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;      // the message thread waits in the posted function
    bool abandoned = false; // the pause has ended
};

MessageThreadPause::MessageThreadPause (std::chrono::milliseconds patience)
{
    if (pausesOnThisThread > 0)
        return;

    outermost = true;
    ++pausesOnThisThread;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
        return;

    // The message thread takes one pause at a time anyway; this keeps them apart also
    // when it does not come.
    oneAtATime = std::unique_lock<std::mutex> (pausesOnOtherThreads());

    auto waiting = std::make_shared<Handshake>();
    auto& known = whereabouts();
    bool messageThreadAway = false;
    {
        const std::lock_guard<std::mutex> lock (known.mutex);
        waiting->number = ++known.posted;
        messageThreadAway = known.away();
    }

    const bool posted = juce::MessageManager::callAsync ([waiting]
    {
        {
            auto& seen = whereabouts();
            const std::lock_guard<std::mutex> lock (seen.mutex);
            seen.run = std::max (seen.run, waiting->number);
        }

        std::unique_lock<std::mutex> lock (waiting->mutex);
        if (waiting->abandoned)
            return;

        waiting->held = true;
        waiting->changed.notify_all();
        waiting->changed.wait (lock, [&] { return waiting->abandoned; });
    });

    if (! posted)
        return;

    // Kept also when the message thread does not come in time: should it come while the
    // pause lasts, it waits here until the end like one that came at once.
    handshake = waiting;

    bool came = false;
    {
        std::unique_lock<std::mutex> lock (waiting->mutex);
        came = waiting->changed.wait_for (lock, messageThreadAway ? std::chrono::milliseconds (0) : patience,
                                          [&] { return waiting->held; });
    }

    // The message thread runs no message now, or is stuck elsewhere (perhaps waiting for
    // this very thread): the pauses that follow go on without waiting until it has run
    // this one's function.
    if (! came)
    {
        const std::lock_guard<std::mutex> lock (known.mutex);
        known.missed = std::max (known.missed, waiting->number);
    }
}

MessageThreadPause::~MessageThreadPause()
{
    if (outermost)
        --pausesOnThisThread;

    if (handshake == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (handshake->mutex);
        handshake->abandoned = true;
    }
    handshake->changed.notify_all();
}

bool MessageThreadPause::holdsMessageThread() const
{
    if (handshake == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (handshake->mutex);
    return handshake->held && ! handshake->abandoned;
}
