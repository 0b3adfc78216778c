// What discovery costs the host's message thread, against the real avahi-daemon; run it
// next to one:
//   scripts/with-test-services.sh --no-display build/benchmarks/quorvel_benchmarks
//   --benchmark_filter='longestMessageThreadStallDuringDiscovery|longestMessageThreadStretchWithACrowd'

#include <benchmark/benchmark.h>

#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RunningProgram.h"
#include "StaticServices.h"
#include "ZeroConfManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

std::unique_ptr<quorvel::test::RunningProgram> publish (const std::vector<std::string>& arguments)
{
    auto publisher = std::make_unique<quorvel::test::RunningProgram> ("avahi-publish", arguments);
    return publisher->waitForErrors ("Established under name", std::chrono::seconds (10)) ? std::move (publisher) : nullptr;
}

// Posts one function to the message thread after another, each as soon as the last has
// run, until done() holds or the time is up; the longest that one of them waited.
Clock::duration longestWaitOfPostedFunctions (const std::function<bool()>& done, std::chrono::seconds patience)
{
    Clock::duration longest {};
    for (const auto end = Clock::now() + patience; ! done() && Clock::now() < end;)
    {
        const auto ran = std::make_shared<std::atomic<bool>> (false);
        const auto posted = Clock::now();
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        quorvel::test::pumpMessagesUntil ([&] { return ran->load(); }, 60000);
        longest = std::max (longest, Clock::now() - posted);
    }
    return longest;
}

bool listsPeerWithItsAddress (const QuorvelAudioProcessor& processor, const juce::String& peer)
{
    const auto& services = processor.zeroConfManager->services;
    return std::any_of (services.begin(), services.end(),
                        [&] (const ZeroConfService& s) { return s.uuid == peer && s.ipAddress.isNotEmpty(); });
}

// Instances in one session (one, and sixteen) discover a peer next to a host that no
// one answers for (nss-mdns gives such a name up after 5 s), listed first. One function
// after another is posted to the message thread, each as soon as the last has run, for
// long enough to cover the instances' first polls and the unanswerable host's look-up;
// the figure is the longest that one of them waited. Making the instances is not counted.
// The framework runs every timer that is due in one go, so instances made together poll
// together: with sixteen, their first polls add up.
void longestMessageThreadStallDuringDiscovery (benchmark::State& state)
{
    const auto instanceCount = static_cast<int> (state.range (0));

    setenv ("AVAHI_COMPAT_NOWARN", "1", 1);

    const auto peerIdentifier = "bench-peer-" + std::to_string (getpid());
    const auto peer = publish ({ "-s", peerIdentifier + "::Bench Peer", "_vontrel._udp", "7777", "herald_port=6512" });
    if (peer == nullptr)
    {
        state.SkipWithError ("no DNS-SD service: run under scripts/with-test-services.sh");
        return;
    }

    double slowestDiscoverySeconds = 0;
    int round = 0;

    for (auto _ : state)
    {
        // A name of its own each round: the daemon remembers for a while that no one answered.
        const auto ghostHost = "bench-ghost-" + std::to_string (getpid()) + "-" + std::to_string (round++) + ".local.";
        const auto ghost = publish ({ "-s", "0-bench-ghost-" + std::to_string (round) + "::Gone Room", "_vontrel._udp",
                                      "7777", "herald_port=6512", "herald_host=" + ghostHost });

        std::vector<std::unique_ptr<QuorvelAudioProcessor>> processors;
        for (int i = 0; i < instanceCount; ++i)
            processors.push_back (std::make_unique<QuorvelAudioProcessor>());

        const auto allListThePeer = [&]
        {
            return std::all_of (processors.begin(), processors.end(),
                                [&] (const auto& p) { return listsPeerWithItsAddress (*p, juce::String (peerIdentifier)); });
        };

        const auto started = Clock::now();
        const auto end = started + std::chrono::seconds (9);
        Clock::duration longest {};
        Clock::time_point discovered {};

        while (Clock::now() < end)
        {
            const auto ran = std::make_shared<std::atomic<bool>> (false);
            const auto posted = Clock::now();
            juce::MessageManager::callAsync ([ran] { *ran = true; });
            quorvel::test::pumpMessagesUntil ([&] { return ran->load(); }, 60000);
            longest = std::max (longest, Clock::now() - posted);

            if (discovered == Clock::time_point {} && allListThePeer())
                discovered = Clock::now();

            // Whatever comes meanwhile waits in the queue, ahead of the next function.
            juce::Thread::sleep (1);
        }

        if (discovered == Clock::time_point {})
        {
            state.SkipWithError ("the peer was not listed with its address by every instance");
            break;
        }

        slowestDiscoverySeconds = std::max (slowestDiscoverySeconds, std::chrono::duration<double> (discovered - started).count());
        state.SetIterationTime (std::chrono::duration<double> (longest).count());
        processors.clear();
    }

    // From the end of the instances' construction until every one listed the peer with its address.
    state.counters["all_listed_ms"] = benchmark::Counter (1000 * slowestDiscoverySeconds);
}
BENCHMARK (longestMessageThreadStallDuringDiscovery)
    ->Arg (1)
    ->Arg (16)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (3)
    ->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

// Two hundred announcers appear at once (argument 0), or a flood of events: all of them
// go and come back, four times over (argument 1). The work that each event costs the
// message thread beside the rebuild of the list is the second argument (ms), as a host's
// reaction to a changed list may take. The figure is the longest that a function posted to
// the message thread waited, from the announcement until the list shows the last change;
// the counter, how long that took.
void longestMessageThreadStretchWithACrowd (benchmark::State& state)
{
    constexpr int crowdSize = 200;
    const bool flood = state.range (0) == 1;
    const auto workPerEvent = std::chrono::milliseconds (state.range (1));

    setenv ("AVAHI_COMPAT_NOWARN", "1", 1);
    if (! quorvel::test::StaticServices::available())
    {
        state.SkipWithError ("no DNS-SD service: run under scripts/with-test-services.sh");
        return;
    }

    struct Delegate : ZeroConfManager::Delegate
    {
        void zeroConfServicesChanged() override { std::this_thread::sleep_for (work); }
        std::chrono::milliseconds work {};
    } delegate;
    delegate.work = workPerEvent;

    double caughtUpSeconds = 0;
    int round = 0;

    for (auto _ : state)
    {
        // A service type of each round's own, so that nothing of the last round is reported.
        const auto type = "_qc" + std::to_string (getpid() % 100000) + "-" + std::to_string (round++) + "._udp";
        std::vector<quorvel::test::StaticServices::Instance> crowd;
        for (int i = 0; i < crowdSize; ++i)
            crowd.push_back ({ "crowd-" + std::to_string (i), type });

        quorvel::test::StaticServices services ("bench-crowd");
        ZeroConfManager manager { juce::String (type) };
        manager.setDelegate (&delegate);
        manager.startBrowsing();

        const auto all = [&] { return manager.services.size() == crowdSize; };
        const auto none = [&] { return manager.services.empty(); };

        if (flood)
        {
            // The crowd is there first.
            services.announce (crowd);
            longestWaitOfPostedFunctions (all, std::chrono::seconds (60));
        }

        Clock::duration longest {};
        const auto started = Clock::now();
        bool caughtUp = true;
        for (int change = 0; change < (flood ? 8 : 1); ++change)
        {
            const bool appearing = ! flood || change % 2 == 1;
            if (appearing)
                services.announce (crowd);
            else
                services.withdraw();

            longest = std::max (longest, longestWaitOfPostedFunctions (appearing ? std::function<bool()> (all) : none,
                                                                       std::chrono::seconds (120)));
            caughtUp = caughtUp && (appearing ? all() : none());
        }

        if (! caughtUp)
        {
            state.SkipWithError ("the list did not catch up with the crowd");
            break;
        }

        caughtUpSeconds = std::max (caughtUpSeconds, std::chrono::duration<double> (Clock::now() - started).count());
        state.SetIterationTime (std::chrono::duration<double> (longest).count());
        manager.stopBrowsing();
    }

    state.counters["caught_up_ms"] = benchmark::Counter (1000 * caughtUpSeconds);
}
BENCHMARK (longestMessageThreadStretchWithACrowd)
    ->ArgNames ({ "flood", "work_ms" })
    ->Args ({ 0, 0 })
    ->Args ({ 0, 5 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 5 })
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (3)
    ->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
} // namespace
