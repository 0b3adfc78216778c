#include <benchmark/benchmark.h>

#include "QuorvelAudioProcessor.h"

namespace
{
// The framework's GUI support for the whole run, as a host provides it.
struct JuceRuntime
{
    juce::ScopedJuceInitialiser_GUI gui;
};

JuceRuntime& runtime()
{
    static JuceRuntime instance;
    return instance;
}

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
    runtime();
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

// What every host scan and every added or removed instance costs.
void constructAndDestroyProcessor (benchmark::State& state)
{
    runtime();
    for (auto _ : state)
    {
        auto processor = std::make_unique<QuorvelAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        processor.reset();
    }
}
BENCHMARK (constructAndDestroyProcessor)->Unit (benchmark::kMillisecond)->Iterations (20)->Repetitions (1)->ReportAggregatesOnly (false);
} // namespace

BENCHMARK_MAIN();
