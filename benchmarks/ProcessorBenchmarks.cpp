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
