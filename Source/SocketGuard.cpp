#include "SocketGuard.h"

#include <thread>

SocketGuard::SocketGuard (WakeUp kind)
    : wakeUp (kind == WakeUp::pipe ? std::make_unique<LinkWakeUp>() : nullptr)
{
}

SocketGuard::~SocketGuard() = default;

SocketGuard::Lock::~Lock()
{
    guard.release();
}

SocketGuard::Lock SocketGuard::takeInTurn()
{
    waitForTurn (true);
    return Lock (*this);
}

SocketGuard::Lock SocketGuard::takeAfterWaitingCalls()
{
    // Every call that is waiting holds an earlier turn than this one.
    waitForTurn (false);
    return Lock (*this);
}

void SocketGuard::waitForTurn (bool wakeTheTask)
{
    std::unique_lock<std::mutex> state (stateMutex);
    const auto turn = nextTurn++;

    // Raised once the turn is taken: a task that clears this raise takes its own next
    // turn after this one.
    if (wakeTheTask && wakeUp != nullptr && turn != servedTurn)
        wakeUp->raise();

    turnChanged.wait (state, [&] { return servedTurn == turn; });
}

void SocketGuard::release() noexcept
{
    {
        const std::lock_guard<std::mutex> state (stateMutex);
        ++servedTurn;
    }
    turnChanged.notify_all();
}

int SocketGuard::wakeUpDescriptor() const noexcept
{
    return wakeUp != nullptr ? wakeUp->descriptor() : -1;
}

void SocketGuard::raiseWakeUp() noexcept
{
    if (wakeUp != nullptr)
        wakeUp->raise();
}

void SocketGuard::clearWakeUp() noexcept
{
    if (wakeUp != nullptr)
        wakeUp->clear();
}

void SocketGuard::pause (std::chrono::milliseconds longest) noexcept
{
    if (wakeUp == nullptr)
    {
        std::this_thread::sleep_for (longest);
        return;
    }

    wakeUp->waitFor (longest);
    wakeUp->clear();
}
