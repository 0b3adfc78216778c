#pragma once

#include "AAX_IEffectParameters.h"
#include "BundleReference.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace AAXClasses
{
/** One plug-in instance in the host: owns the plug-in's processor and hands the host its
    state as the chunk of type 'juce'. Holds the framework's GUI support while it lives,
    so that the framework's message manager and threads exist exactly as long as some
    instance or view needs them. */
class JuceAAX_Processor final : public AAX_IEffectParameters
{
public:
    static constexpr AAX_CTypeID juceChunkType = AAX_FourCharCode ("juce");

    /** The longest block, in samples, that the instance is prepared for or processes:
        far beyond any host's audio block, and short enough that a length beyond it is
        plainly not one. */
    static constexpr int longestBlockLength = 1 << 16;

    JuceAAX_Processor();
    ~JuceAAX_Processor() override;

    /** The creation procedure that the effect registers. A processor that cannot be
        constructed throws out of it. */
    static AAX_IEffectParameters* Create();

    /** Constructs the plug-in's processor as one that runs inside this wrapper. */
    static std::unique_ptr<juce::AudioProcessor> createPluginInstance();

    AAX_Result Prepare (double sampleRate, int32_t maximumBlockLength) override;
    AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t dataSize) override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkType, uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkType, void* data, uint32_t* size) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkType, const void* data, uint32_t size) override;

    juce::AudioProcessor& getPluginInstance() const noexcept { return *processor; }

    /** Runs one block on the audio thread; the caller holds the processor's callback
        lock. The processor works in place, so the inputs are carried into the outputs
        first. A length below 1 or above longestBlockLength processes nothing and
        leaves the channels as they are. */
    void process (const float* const* inputs, float* const* outputs, int numSamples, bool bypassed);

private:
    BundleReference bundleReference;
    juce::ScopedJuceInitialiser_GUI guiSupport;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MidiBuffer midiBuffer;

    // Until the host says otherwise, blocks are assumed to come at 44.1 kHz.
    double sampleRate = 44100.0;
    int preparedBlockLength = 0;

    JUCE_DECLARE_NON_COPYABLE (JuceAAX_Processor)
};
} // namespace AAXClasses
