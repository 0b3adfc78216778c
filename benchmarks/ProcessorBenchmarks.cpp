#include <benchmark/benchmark.h>

#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
void emptyCall (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (emptyCall);

void processBlockStereo512 (benchmark::State& state)
{
    QuorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.applyGain (0.0f);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, (float) i / 512.0f);
        buffer.setSample (1, i, -(float) i / 512.0f);
    }
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (processBlockStereo512);

double maximum (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

// What every host scan and every added or removed instance costs, link included: one
// construction and destruction per repetition, so that median and max are per scan.
void constructAndDestroyProcessor (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<QuorvelAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        processor.reset();
    }
}
BENCHMARK (constructAndDestroyProcessor)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (1)
    ->Repetitions (25)
    ->ComputeStatistics ("max", maximum)
    ->ReportAggregatesOnly (true);

// From loadConnectedProject on the message thread to the 260 bytes at a peer on
// loopback, through the queue, the send task and ZeroMQ.
void loadConnectedProjectToPeer (benchmark::State& state)
{
    quorvel::test::TestPeer peer;
    QuorvelAudioProcessor processor;
    processor.connectedProjectPath = "/benchmark/Project.prj";

    if (! quorvel::test::linkProcessorToPeer (processor, peer))
    {
        state.SkipWithError ("no link to the peer");
        return;
    }

    for (auto _ : state)
    {
        peer.clearReceived();
        processor.loadConnectedProject();
        if (! peer.waitForMessageCount (1, std::chrono::seconds (5)))
        {
            state.SkipWithError ("message lost");
            break;
        }
    }
}
BENCHMARK (loadConnectedProjectToPeer)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions (5)
    ->ComputeStatistics ("max", maximum)
    ->ReportAggregatesOnly (true);

ZeroConfService serviceOf (const quorvel::test::TestPeer& peer, const char* uuid)
{
    ZeroConfService service;
    service.uuid = uuid;
    service.name = uuid;
    service.hostName = uuid;
    service.ipAddress = peer.address();
    return service;
}

// A processor linked to one of two listening peers, switched back and forth as a user
// would: with a pause between switches, in which the link tasks settle into their polls.
class SwitchingBench
{
public:
    SwitchingBench()
    {
        quorvel::test::detachDiscovery (processor);
        access.waitForSockets (std::chrono::seconds (10));
    }

    static void pause() { std::this_thread::sleep_for (std::chrono::milliseconds (50)); }

    quorvel::test::TestPeer& switchToNext()
    {
        const auto index = next++ % 2;
        processor.setDestinationService (services[index]);
        return *peers[index];
    }

    void report (benchmark::State& state, std::chrono::duration<double> took)
    {
        state.SetIterationTime (took.count());
        longest = std::max (longest, took);
        state.counters["max_ms"] = longest.count() * 1000.0;
    }

    quorvel::test::TestPeer first, second;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };

private:
    quorvel::test::TestPeer* peers[2] { &first, &second };
    ZeroConfService services[2] { serviceOf (first, "first"), serviceOf (second, "second") };
    std::size_t next = 0;
    std::chrono::duration<double> longest {};
};

// What the message thread waits for in a switch: the socket guards, which the link tasks
// hold across their polls.
void switchDestination (benchmark::State& state)
{
    SwitchingBench bench;

    for (auto _ : state)
    {
        bench.pause();
        const auto start = std::chrono::steady_clock::now();
        bench.switchToNext();
        bench.report (state, std::chrono::steady_clock::now() - start);
    }
}
BENCHMARK (switchDestination)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);

// From the start of a switch to the open-project request, queued right after it, at the
// new peer: the switch, the connection, and the wait for the peer's subscription.
void switchThenRequestArrives (benchmark::State& state)
{
    SwitchingBench bench;
    const auto isRequest = [] (const quorvel::test::Bytes& m) { return m.size() == 260; };

    for (auto _ : state)
    {
        bench.first.clearReceived();
        bench.second.clearReceived();
        bench.pause();

        const auto start = std::chrono::steady_clock::now();
        auto& receiver = bench.switchToNext();
        bench.processor.loadConnectedProject();

        if (! receiver.waitForMessage (isRequest, std::chrono::seconds (5)).has_value())
        {
            state.SkipWithError ("request lost");
            break;
        }
        bench.report (state, std::chrono::steady_clock::now() - start);
    }
}
BENCHMARK (switchThenRequestArrives)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);

// What closing a session costs per instance: the destruction of a processor whose link
// has run for a while, with its receive task in the middle of a poll, next to a peer that
// publishes nothing.
void destroyRunningProcessor (benchmark::State& state)
{
    quorvel::test::TestPeer peer;

    for (auto _ : state)
    {
        auto processor = std::make_unique<QuorvelAudioProcessor>();
        if (! quorvel::test::linkProcessorToPeer (*processor, peer))
        {
            state.SkipWithError ("no link to the peer");
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (250 + (state.iterations() * 97) % 400));

        const auto started = std::chrono::steady_clock::now();
        processor.reset();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
}
BENCHMARK (destroyRunningProcessor)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (15)
    ->ComputeStatistics ("max", maximum)
    ->ReportAggregatesOnly (true);

// A switch on the message thread, as every discovery change makes in every instance that
// finds its destination, to a peer that publishes nothing (so the receive task's polls
// run their full time).
void switchToQuietPeer (benchmark::State& state)
{
    quorvel::test::TestPeer peer;
    QuorvelAudioProcessor processor;
    ZeroConfService service;
    service.uuid = "quiet";
    service.ipAddress = peer.address();

    if (! quorvel::test::linkProcessorToPeer (processor, peer))
    {
        state.SkipWithError ("no link to the peer");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (50 + (state.iterations() * 97) % 450));
        state.ResumeTiming();

        processor.setDestinationService (service);
    }
}
BENCHMARK (switchToQuietPeer)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (1)
    ->Repetitions (15)
    ->ComputeStatistics ("max", maximum)
    ->ReportAggregatesOnly (true);
} // namespace

// The framework's GUI support for the whole run, as a host provides it. It is held by
// main, not by a static: the framework's own statics must outlive it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
