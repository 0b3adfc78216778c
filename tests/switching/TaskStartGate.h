#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel::test
{
/**
    Holds back the tasks that std::async starts from the capturing thread while capturing
    is on, until each is released by the order in which it was started. While a processor
    is being constructed the only such tasks are its two link tasks, the send task first:
    a held task has not created its socket yet. Other threads start freely, such as the
    host-name look-ups that the constructor's first discovery poll may begin when the
    test daemon already lists a peer that another test announces.

    Works through this program's own pthread_create, which every thread start passes.
*/
class TaskStartGate
{
public:
    static TaskStartGate& instance();

    void setCapturing (bool shouldCapture);

    /** Lets the task started index-th (from 0) run. */
    void release (int index);
    void releaseAll();

    int capturedCount() const;

    // For the pthread_create of this program.
    bool capturesThreadRunning (void* (*routine) (void*), void* argument) const;
    int capture();
    void waitUntilReleased (int index);

private:
    TaskStartGate() = default;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool capturing = false;
    bool allReleased = false;
    std::thread::id capturingThread;
    int captured = 0;
    std::set<int> released;
};

/** Captures the tasks of the processors constructed in its scope; releases every
    captured task when it goes, so that a processor can always be destroyed. */
class CapturedTaskStarts
{
public:
    CapturedTaskStarts() { TaskStartGate::instance().setCapturing (true); }
    ~CapturedTaskStarts() { TaskStartGate::instance().releaseAll(); }

    void stopCapturing() { TaskStartGate::instance().setCapturing (false); }

    CapturedTaskStarts (const CapturedTaskStarts&) = delete;
    CapturedTaskStarts& operator= (const CapturedTaskStarts&) = delete;
};
} // namespace quorvel::test
