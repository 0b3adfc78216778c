#pragma once

#include "AAX.h"

namespace AAXClasses
{
/** The fields of the algorithm's context, by index. */
enum AlgorithmField : AAX_CFieldIndex
{
    inputChannels,    // audio in: the input channels' sample pointers
    outputChannels,   // audio out: the output channels' sample pointers
    bufferLength,     // the block's length, int32_t
    bypass,           // data-in port, int32_t: non-zero while the host bypasses the effect
    pluginInstance,   // private data: the JuceAAX_Processor that owns the processor
    pluginProcessor,  // private data: its juce::AudioProcessor
    meterTapBuffers,  // private data, unused: the effect has no meters
    sideChainBuffers, // private data, unused: the effect has no side-chain input
    numAlgorithmFields
};

/** The native algorithm of every component: runs the processor's audio callback on
    each instance context, under the processor's callback lock. */
void algorithmProcessCallback (void* const instancesBegin[], const void* instancesEnd);
} // namespace AAXClasses
