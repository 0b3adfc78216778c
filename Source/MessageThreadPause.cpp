#include "MessageThreadPause.h"

#include <juce_events/juce_events.h>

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
}

struct MessageThreadPause::Handshake
{
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;      // the message thread waits in the posted function
    bool abandoned = false; // the pause gave up waiting, or has ended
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

    const bool posted = juce::MessageManager::callAsync ([waiting]
    {
        std::unique_lock<std::mutex> lock (waiting->mutex);
        if (waiting->abandoned)
            return;

        waiting->held = true;
        waiting->changed.notify_all();
        waiting->changed.wait (lock, [&] { return waiting->abandoned; });
    });

    if (! posted)
        return;

    std::unique_lock<std::mutex> lock (waiting->mutex);
    if (! waiting->changed.wait_for (lock, patience, [&] { return waiting->held; }))
    {
        // The message thread runs no message now, or is stuck elsewhere: the function,
        // should it ever run, lets it go at once.
        waiting->abandoned = true;
        return;
    }

    handshake = std::move (waiting);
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
