/*
 * Runs the effect's audio for each instance context the host passes, finding the processor objects
 * through the pointers that the private data fields carry.
 */
#include "Algorithm.h"

#include "JuceAAX_Processor.h"

namespace AAXClasses
{
namespace
{
template <typename Target>
Target& privateData (void* const* fields, AlgorithmField field) noexcept
{
    // Each private data field points at a block one pointer wide that holds the object's address:
    // the first dereference reads that block and the second reaches the object.
    return **static_cast<Target* const*> (fields[field]);
}
} // namespace

void algorithmProcessCallback (void* const instancesBegin[], const void* instancesEnd)
{
    for (auto* context = instancesBegin; context != instancesEnd; ++context)
    {
        auto* const* fields = static_cast<void* const*> (*context);
        auto& processor = privateData<juce::AudioProcessor> (fields, pluginProcessor);

        const juce::ScopedLock callbackLock (processor.getCallbackLock());
        privateData<JuceAAX_Processor> (fields, pluginInstance)
            .process (static_cast<const float* const*> (fields[inputChannels]),
                      static_cast<float* const*> (fields[outputChannels]),
                      *static_cast<const int32_t*> (fields[bufferLength]),
                      *static_cast<const int32_t*> (fields[bypass]) != 0);
    }
}
} // namespace AAXClasses
