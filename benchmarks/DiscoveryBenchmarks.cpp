// What discovery costs the host's message thread, against the real avahi-daemon; run it
// next to one:
//   scripts/with-test-services.sh --no-display build/benchmarks/quorvel_benchmarks
//   --benchmark_filter=longestMessageThreadStallDuringDiscovery
#include <benchmark/benchmark.h>

#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RunningProgram.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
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
} // namespace
