#include <gtest/gtest.h>

#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RefusedContext.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The host learns of a link that cannot start by the exception from the constructor. By
// then discovery has started, on the constructing thread, and its timer runs on the
// message thread: while the half-made processor goes, nothing may reach it from there.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvel::test::lastRefusal;
using quorvel::test::refuseContexts;

// A timer on the message thread that notes when each of its callbacks ran: a message
// thread that is free to run anything runs these.
struct Probe : private juce::Timer
{
    Probe() { startTimer (1); }
    ~Probe() override { stopTimer(); }

    std::size_t ranBetween (Clock::time_point from, Clock::time_point until) const
    {
        return static_cast<std::size_t> (std::count_if (ranAt.begin(), ranAt.end(),
                                                         [&] (Clock::time_point t) { return t > from && t < until; }));
    }

    // The longest time without a callback that overlaps the period from..until.
    std::chrono::milliseconds longestPauseAround (Clock::time_point from, Clock::time_point until) const
    {
        std::chrono::milliseconds longest { 0 };
        for (size_t i = 1; i < ranAt.size(); ++i)
            if (ranAt[i] > from && ranAt[i - 1] < until)
                longest = std::max (longest, std::chrono::duration_cast<std::chrono::milliseconds> (ranAt[i] - ranAt[i - 1]));
        return longest;
    }

    // Written and read on the message thread only.
    std::vector<Clock::time_point> ranAt;

private:
    void timerCallback() override { ranAt.push_back (Clock::now()); }
};

struct ContextRefusal
{
    ContextRefusal() { refuseContexts = true; }
    ~ContextRefusal() { refuseContexts = false; }
};

TEST (LinkStartFailure, OnAHostThreadTheMessageThreadRunsNothingWhileTheProcessorGoes)
{
    const ContextRefusal refusal;
    Probe probe;

    std::atomic<bool> done { false };
    std::atomic<bool> threw { false };
    Clock::time_point gone;

    std::thread host ([&] {
        try
        {
            QuorvelAudioProcessor processor;
        }
        catch (const zmq::error_t& error)
        {
            gone = Clock::now();
            threw = error.num() == EMFILE;
        }
        done = true;
    });

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return done.load(); }, 30000));
    host.join();
    ASSERT_TRUE (threw) << "the constructor did not pass the link's failure on";

    // The probes run all along, before the refusal and after the exception.
    const auto refused = lastRefusal.load();
    EXPECT_GT (probe.ranBetween (Clock::time_point::min(), refused), 0u);

    // From the refusal on, the processor goes while the message thread waits between two
    // messages: discovery, which takes 100 ms to go here, goes in one stretch without a
    // callback. A message thread left free runs the probe every millisecond or so.
    EXPECT_GE (probe.longestPauseAround (refused, gone).count(), 90)
        << "the message thread ran callbacks while the processor went: " << probe.ranBetween (refused, gone)
        << " in " << std::chrono::duration_cast<std::chrono::milliseconds> (gone - refused).count() << " ms";
    quorvel::test::pumpMessagesFor (20);
}
} // namespace
