/*
 * Wraps the plug-in's processor for the host. Construction builds it marked as running under this
 * wrapper. Prepare and process set its rate and block length. ResetFieldData writes pointers into
 * the algorithm's fields, and the chunk calls carry its state. preparedBlockLength stays 0 until
 * something has prepared the processor, and the destructor relies on that.
 */
#include "JuceAAX_Processor.h"

#include "Algorithm.h"

#include <cstring>

namespace AAXClasses
{
JuceAAX_Processor::JuceAAX_Processor()
    : processor (createPluginInstance())
{
}

JuceAAX_Processor::~JuceAAX_Processor()
{
    // releaseResources runs only after prepareToPlay has run, whether Prepare or process called
    // it.
    if (preparedBlockLength > 0)
        processor->releaseResources();
}

AAX_IEffectParameters* JuceAAX_Processor::Create()
{
    return new JuceAAX_Processor();
}

std::unique_ptr<juce::AudioProcessor> JuceAAX_Processor::createPluginInstance()
{
    // Both marks are set before createPluginFilter, so the processor sees during its own
    // construction that it runs under this wrapper.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AAX;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);

    // The type is meant for this one construction, whether it succeeds or throws.
    const juce::ScopeGuard forgetType { [] { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); } };
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

AAX_Result JuceAAX_Processor::Prepare (double newSampleRate, int32_t maximumBlockLength)
{
    // Prepare (48000, 70000) is rejected because 70000 is more than 65536, and the earlier rate
    // and length stay.
    if (newSampleRate <= 0.0 || maximumBlockLength <= 0 || maximumBlockLength > longestBlockLength)
        return AAX_ERROR_INVALID_ARGUMENT;

    // Holding the lock keeps process, whose caller holds the same lock, from running between the
    // rate change and prepareToPlay.
    const juce::ScopedLock callbackLock (processor->getCallbackLock());
    sampleRate = newSampleRate;
    preparedBlockLength = maximumBlockLength;
    processor->setRateAndBufferSizeDetails (sampleRate, preparedBlockLength);
    processor->prepareToPlay (sampleRate, preparedBlockLength);
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t dataSize)
{
    if (data == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Each field holds exactly one pointer, so the host's storage must be exactly that size.
    if (dataSize != sizeof (void*))
        return AAX_ERROR_INVALID_ARGUMENT;

    void* value = nullptr;

    switch (field)
    {
        case pluginInstance:   value = this; break;
        case pluginProcessor:  value = processor.get(); break;
        // These two fields receive a null pointer.
        case meterTapBuffers:
        case sideChainBuffers: break;
        default:               return AAX_ERROR_INVALID_ARGUMENT;
    }

    // memcpy stores the pointer's bytes whatever the alignment of the host's storage.
    std::memcpy (data, &value, sizeof (value));
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunkSize (AAX_CTypeID chunkType, uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (chunkType != juceChunkType)
        return AAX_ERROR_INVALID_CHUNK_ID;

    juce::MemoryBlock state;
    // The size comes from a full serialization of the state, and GetChunk serializes it again.
    processor->getStateInformation (state);
    *size = (uint32_t) state.getSize();
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunk (AAX_CTypeID chunkType, void* data, uint32_t* size) const
{
    // *size is the room on entry and the chunk's size on return. Null data is accepted only when
    // the room is 0.
    if (size == nullptr || (data == nullptr && *size > 0))
        return AAX_ERROR_NULL_OBJECT;

    if (chunkType != juceChunkType)
        return AAX_ERROR_INVALID_CHUNK_ID;

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    const auto room = *size;
    *size = (uint32_t) state.getSize();

    if (state.getSize() > room)
        return AAX_ERROR_INVALID_ARGUMENT;

    if (! state.isEmpty())
        std::memcpy (data, state.getData(), state.getSize());

    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::SetChunk (AAX_CTypeID chunkType, const void* data, uint32_t size)
{
    if (data == nullptr && size > 0)
        return AAX_ERROR_NULL_OBJECT;

    if (chunkType != juceChunkType)
        return AAX_ERROR_INVALID_CHUNK_ID;

    processor->setStateInformation (data, (int) size);
    return AAX_SUCCESS;
}

void JuceAAX_Processor::process (const float* const* inputs, float* const* outputs, int numSamples, bool bypassed)
{
    // The length comes from the host unchecked; the channels are only as long as the host
    // made them, so a length no host could mean is a block to leave alone.
    if (numSamples <= 0 || numSamples > longestBlockLength)
        return;

    // Blocks only ever grow the prepared length. With 512 prepared, a 1024-sample block
    // re-prepares for 1024 on the audio thread, and later 256-sample blocks leave it at 1024.
    if (numSamples > preparedBlockLength)
    {
        preparedBlockLength = numSamples;
        processor->setRateAndBufferSizeDetails (sampleRate, preparedBlockLength);
        processor->prepareToPlay (sampleRate, preparedBlockLength);
    }

    const auto numInputs = processor->getTotalNumInputChannels();
    const auto numOutputs = processor->getTotalNumOutputChannels();

    // Only channels present on both sides are copied: with 2 inputs and 1 output, only channel 0.
    // A channel the host already shares between input and output is skipped.
    for (int channel = 0; channel < juce::jmin (numInputs, numOutputs); ++channel)
        if (outputs[channel] != inputs[channel])
            std::memcpy (outputs[channel], inputs[channel], sizeof (float) * (size_t) numSamples);

    // The buffer points at the host's output channels and does not copy them, so the processor
    // writes the host's outputs directly.
    juce::AudioBuffer<float> buffer (outputs, numOutputs, numSamples);
    // Cleared before each block, so the processor never sees events left over from the previous
    // block.
    midiBuffer.clear();

    if (bypassed)
        processor->processBlockBypassed (buffer, midiBuffer);
    else
        processor->processBlock (buffer, midiBuffer);
}
} // namespace AAXClasses
