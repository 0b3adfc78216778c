// DNS-SD discovery latency against the real avahi-daemon; run it next to one:
//   scripts/with-test-services.sh --no-display build/benchmarks/herald_benchmarks
#include <benchmark/benchmark.h>

#include "herald/dnssd/Herald.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

struct AddedWatch : herald::Listener
{
    void instanceAdded (const std::string& instance) override
    {
        if (instance == awaited)
            seenAt = Clock::now();
    }
    void instanceRemoved (const std::string&) override {}

    std::string awaited;
    Clock::time_point seenAt {};
};

// From the start of announce() on one back end to instanceAdded() on another that
// browses, polling as a caller would with short waits. The browser runs all along,
// so the figure covers registration, the daemon's probing and announcing, the browse
// reply and the resolution.
void announceToInstanceAdded (benchmark::State& state)
{
    setenv ("AVAHI_COMPAT_NOWARN", "1", 1);

    const auto type = "_qb" + std::to_string (getpid() % 1000000) + "._udp.";
    herald::dnssd::Herald browser (type);
    AddedWatch watch;
    browser.listeners.insert (&watch);

    if (! browser.beginBrowsing (herald::Herald::allInterfaces))
    {
        state.SkipWithError ("no DNS-SD service: run under scripts/with-test-services.sh");
        return;
    }

    const int pollMs = static_cast<int> (state.range (0));
    double announceSeconds = 0;
    int round = 0;

    for (auto _ : state)
    {
        herald::dnssd::Herald announcer (type);
        announcer.data["herald_port"] = "6512";
        watch.awaited = "bench-" + std::to_string (round++) + "::Peer";
        watch.seenAt = {};

        const auto start = Clock::now();
        if (! announcer.announce (7000, watch.awaited))
        {
            state.SkipWithError ("announce failed");
            return;
        }
        announceSeconds += std::chrono::duration<double> (Clock::now() - start).count();

        const auto deadline = start + std::chrono::seconds (10);
        while (watch.seenAt == Clock::time_point {} && Clock::now() < deadline)
            browser.browse (pollMs);

        if (watch.seenAt == Clock::time_point {})
        {
            state.SkipWithError ("instance not seen within 10 s");
            return;
        }

        state.SetIterationTime (std::chrono::duration<double> (watch.seenAt - start).count());
    }

    // The part of the figure spent inside announce(), waiting for the registration reply.
    state.counters["announce_ms"] = benchmark::Counter (1000 * announceSeconds / round);
}
BENCHMARK (announceToInstanceAdded)->Arg (10)->Arg (100)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
}

BENCHMARK_MAIN();
