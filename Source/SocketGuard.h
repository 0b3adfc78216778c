#pragma once

#include "LinkWakeUp.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

/**
    Keeps one link socket in one thread's hands at a time: the task that owns the socket,
    and the calls that reach it from other threads (connects and disconnects, the
    shut-down, tests).

    A task takes its guard again right after each poll, and a plain mutex promises a
    waiting thread no turn: a call could wait behind such a loop for ever, more surely the
    more cores the machine has. So the guard can only be taken in turn: takes get in in
    the order they began, whoever makes them, and none can be overtaken for ever. The
    turns handed out and not yet served are the takes that wait. A call also raises the
    guard's wake-up, when it has one, so that the poll in progress under the guard ends
    at once instead of running out its time-out.
*/
class SocketGuard
{
public:
    enum class WakeUp
    {
        none, // the task's waits under the guard are short anyway
        pipe  // the task polls the wake-up beside its socket
    };

    explicit SocketGuard (WakeUp wakeUp = WakeUp::none);
    ~SocketGuard();

    /** The guard held; released when this goes. Neither copied nor moved. */
    class [[nodiscard]] Lock
    {
    public:
        ~Lock();

        Lock (const Lock&) = delete;
        Lock& operator= (const Lock&) = delete;

    private:
        friend class SocketGuard;
        explicit Lock (SocketGuard& g) noexcept : guard (g) {}

        SocketGuard& guard;
    };

    /** A call from outside the task: waits for the takes begun before it, cutting the
        task's poll short, and holds the guard then. Any thread but the task's. */
    Lock takeInTurn();

    /** The task's own take, its step before each poll or send: every call already waiting
        goes first. Wakes nothing, since the task would only wake itself. */
    Lock takeAfterWaitingCalls();

    /** The descriptor that the task polls beside its socket; -1 without a wake-up. */
    int wakeUpDescriptor() const noexcept;

    /** Ends the task's poll, or its pause, at once; for the shut-down. Any thread. */
    void raiseWakeUp() noexcept;

    /** The task's: takes back every raise so far, once its poll has seen one. */
    void clearWakeUp() noexcept;

    /** The task's, without the guard: waits until the wake-up is raised or the time has
        passed, and takes the raise back. Without a wake-up, just waits. */
    void pause (std::chrono::milliseconds longest) noexcept;

private:
    void waitForTurn (bool wakeTheTask);
    void release() noexcept;

    std::mutex stateMutex;
    std::condition_variable turnChanged;
    std::uint64_t nextTurn = 0;   // handed to the next take
    std::uint64_t servedTurn = 0; // holds the guard, or is the next to
    const std::unique_ptr<LinkWakeUp> wakeUp;

    JUCE_DECLARE_NON_COPYABLE (SocketGuard)
};
