#pragma once

#include "AAX_IEffectParameters.h"
#include "RecordingComponentDescriptor.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace quorvel::test
{
/** The host's side of running a component's algorithm for one instance: a context laid
    out by the fields the component declared, and the data the fields point at. */
class HostAlgorithmContext
{
public:
    explicit HostAlgorithmContext (const RecordingComponentDescriptor& component);

    /** Has the instance fill every private data block; returns the first failure. */
    AAX_Result attach (AAX_IEffectParameters& instance);

    /** Points the audio fields at the channels for the next block. */
    void setBlock (float* const* inputs, float* const* outputs, int32_t numSamples);

    /** Delivers the bypass state to the data-in port. */
    void setBypass (bool bypassed);

    /** The context, as the algorithm receives it. */
    void* context() noexcept { return fields.data(); }

private:
    struct PrivateBlock
    {
        AAX_CFieldIndex index;
        uint32_t size;
        std::unique_ptr<std::max_align_t[]> data;
    };

    const RecordingComponentDescriptor& component;
    std::vector<void*> fields;
    std::vector<PrivateBlock> privateBlocks;
    std::vector<std::unique_ptr<std::max_align_t[]>> portPackets;
    int32_t numSamples = 0;
};
} // namespace quorvel::test
