#include <gtest/gtest.h>

#include "MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <new>
#include <ostream>
#include <thread>

// A timer stopped on another thread waits for a callback of its own that is under way (the
// release cases show that with the plug-in's timers). Where a wait could never end, the
// stop does not wait: on the thread that runs the callback, since a callback may stop or
// destroy its own timer, and on the message thread.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto patience = 10s;

bool within (std::chrono::milliseconds limit, const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + limit;
    while (! condition())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

// The framework's timer thread, which counts the timers down, is started from the message
// thread; the cases below then keep the message thread from running any callback.
void startTheTimerThread()
{
    struct Idle : public juce::Timer
    {
        void timerCallback() override {}
    } idle;
    idle.startTimer (60000);
    quorvel::test::pumpMessagesFor (50);
}

// Calls the timers that are due on a thread of its own, as a plug-in wrapper may, until
// told to stop. Left running if it never ends (it would wait for itself), so that the case
// fails instead of hanging.
class ThreadCallingTheTimers
{
public:
    ThreadCallingTheTimers() : thread ([this] { run(); }) {}

    ~ThreadCallingTheTimers()
    {
        stop = true;
        if (within (patience, [this] { return ended.load(); }))
            thread.join();
        else
            thread.detach();
    }

    std::thread::id id() const { return thread.get_id(); }

private:
    void run()
    {
        while (! stop)
        {
            juce::Timer::callPendingTimersSynchronously();
            std::this_thread::sleep_for (1ms);
        }
        ended = true;
    }

    std::atomic<bool> stop { false };
    std::atomic<bool> ended { false };
    std::thread thread;
};

// Stops and destroys itself from its own callback, as a one-shot timer does.
struct OneShot : private juce::Timer
{
    static void start (std::atomic<bool>& fired, std::atomic<bool>& endedItsCallback)
    {
        (new OneShot (fired, endedItsCallback))->startTimer (1);
    }

private:
    OneShot (std::atomic<bool>& f, std::atomic<bool>& e) : fired (f), endedItsCallback (e) {}

    void timerCallback() override
    {
        auto& ended = endedItsCallback;
        fired = true;
        stopTimer();
        delete this;
        ended = true;
    }

    std::atomic<bool>& fired;
    std::atomic<bool>& endedItsCallback;
};

struct OneShotCase
{
    const char* name;
    bool onAThreadOfItsOwn; // else on the message thread
};

void PrintTo (const OneShotCase& tested, std::ostream* out) { *out << tested.name; }

class ACallbackThatStopsAndDestroysItsOwnTimer : public testing::TestWithParam<OneShotCase>
{
};

TEST_P (ACallbackThatStopsAndDestroysItsOwnTimer, Returns)
{
    std::atomic<bool> fired { false };
    std::atomic<bool> ended { false };

    if (GetParam().onAThreadOfItsOwn)
    {
        // The message thread dispatches nothing meanwhile: the callback can run only there.
        startTheTimerThread();
        const ThreadCallingTheTimers caller;
        OneShot::start (fired, ended);
        ASSERT_TRUE (within (patience, [&] { return fired.load(); })) << "no callback came";
        EXPECT_TRUE (within (patience, [&] { return ended.load(); })) << "the callback waited for itself";
    }
    else
    {
        OneShot::start (fired, ended);
        ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return fired.load(); },
                                                       static_cast<int> (std::chrono::milliseconds (patience).count())))
            << "no callback came";
        EXPECT_TRUE (ended);
    }
}

INSTANTIATE_TEST_SUITE_P (TimerStop, ACallbackThatStopsAndDestroysItsOwnTimer,
                          testing::Values (OneShotCase { "OnTheMessageThread", false },
                                           OneShotCase { "OnAThreadThatCallsTheTimersItself", true }),
                          [] (const testing::TestParamInfo<OneShotCase>& tested) { return std::string (tested.param.name); });

// The message thread never waits in a stop: a callback elsewhere may wait for it, as this
// one does (for a bounded time, so that a stop that waits shows as a callback that did not
// see it).
TEST (TimerStop, OnTheMessageThreadItDoesNotWaitForACallbackRunningElsewhere)
{
    struct WaitsForTheStop : public juce::Timer
    {
        void timerCallback() override
        {
            entered = true;
            sawTheStop = within (5s, [this] { return stopReturned.load(); });
        }

        std::atomic<bool> entered { false };
        std::atomic<bool> stopReturned { false };
        std::atomic<bool> sawTheStop { false };
    };

    startTheTimerThread();
    WaitsForTheStop timer;
    {
        const ThreadCallingTheTimers caller;
        timer.startTimer (1);
        ASSERT_TRUE (within (patience, [&] { return timer.entered.load(); })) << "no callback came";

        timer.stopTimer();
        timer.stopReturned = true;
    }

    EXPECT_TRUE (timer.sawTheStop) << "the message thread waited for a callback running on another thread";
}

// A callback that destroys its own timer may go on for a while, as a one-shot timer's
// function does; a timer made meanwhile at the same address on another thread is another
// timer, and its stop does not wait for that callback.
TEST (TimerStop, ATimerMadeWhereOneThatItsCallbackDestroyedWasIsAnotherTimer)
{
    struct InPlace : public juce::Timer
    {
        void timerCallback() override
        {
            auto* call = onCallback;
            (*call)(); // destroys this timer
        }

        std::function<void()>* onCallback = nullptr;
    };

    alignas (InPlace) unsigned char place[sizeof (InPlace)];
    std::thread other;
    std::atomic<bool> otherStopped { false };
    std::atomic<bool> callbackSawIt { false };
    std::atomic<bool> callbackEnded { false };

    std::function<void()> callback = [&]
    {
        std::launder (reinterpret_cast<InPlace*> (place))->~InPlace();
        other = std::thread ([&] {
            auto* second = new (place) InPlace();
            second->~InPlace();
            otherStopped = true;
        });
        callbackSawIt = within (5s, [&] { return otherStopped.load(); });
        callbackEnded = true;
    };

    auto* first = new (place) InPlace();
    first->onCallback = &callback;
    first->startTimer (1);
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return callbackEnded.load(); },
                                                   static_cast<int> (std::chrono::milliseconds (patience).count())));
    other.join();

    EXPECT_TRUE (callbackSawIt) << "the other timer's stop waited for the callback of the one destroyed before it";
}
} // namespace
