/*
 * Builds, for one instance, the array of pointers an AAX algorithm takes as its context, with one
 * slot per declared field index. Private-data and data-in-port fields get zero-filled blocks owned
 * here. The buffer-length slot points at numSamples, and setBlock updates it along with the audio
 * slots for each block. attach lets the instance initialise its private blocks before the
 * algorithm runs, and setBypass writes the flag into every port packet.
 */
#include "HostAlgorithmContext.h"

#include <algorithm>
#include <cstring>

namespace quorvel::test
{
namespace
{
using FieldKind = RecordingComponentDescriptor::FieldKind;

std::unique_ptr<std::max_align_t[]> zeroedBlock (uint32_t size)
{
    // Rounds up to whole max_align_t units, at least one, so a size of 0 still yields a usable
    // pointer; with a 16-byte unit, 20 bytes gives 2 units. Array make_unique value-initialises,
    // which zeroes the block.
    const auto count = std::max<size_t> (1, (size + sizeof (std::max_align_t) - 1) / sizeof (std::max_align_t));
    return std::make_unique<std::max_align_t[]> (count);
}
} // namespace

HostAlgorithmContext::HostAlgorithmContext (const RecordingComponentDescriptor& componentToRun)
    : component (componentToRun)
{
    // Starting at -1 leaves the vector empty when nothing is declared; indices without a declared
    // field stay nullptr.
    AAX_CFieldIndex highestIndex = -1;
    for (const auto& field : component.fields)
        highestIndex = std::max (highestIndex, field.index);

    fields.assign ((size_t) highestIndex + 1, nullptr);

    for (const auto& field : component.fields)
    {
        if (field.kind == FieldKind::privateData)
        {
            privateBlocks.push_back ({ field.index, field.size, zeroedBlock (field.size) });
            // The slot stores the heap block's address rather than the PrivateBlock's, so it stays
            // valid when privateBlocks reallocates.
            fields[(size_t) field.index] = privateBlocks.back().data.get();
        }
        else if (field.kind == FieldKind::dataInPort)
        {
            portPackets.push_back (zeroedBlock (field.size));
            fields[(size_t) field.index] = portPackets.back().get();
        }
        else if (field.kind == FieldKind::bufferLength)
        {
            fields[(size_t) field.index] = &numSamples;
        }
    }
}

AAX_Result HostAlgorithmContext::attach (AAX_IEffectParameters& instance)
{
    for (auto& block : privateBlocks)
        if (const auto result = instance.ResetFieldData (block.index, block.data.get(), block.size); result != AAX_SUCCESS)
            return result;

    return AAX_SUCCESS;
}

void HostAlgorithmContext::setBlock (float* const* inputs, float* const* outputs, int32_t length)
{
    numSamples = length;

    for (const auto& field : component.fields)
    {
        if (field.kind == FieldKind::audioIn)
            fields[(size_t) field.index] = const_cast<float**> (inputs);
        else if (field.kind == FieldKind::audioOut)
            fields[(size_t) field.index] = const_cast<float**> (outputs);
    }
}

void HostAlgorithmContext::setBypass (bool bypassed)
{
    const int32_t packet = bypassed ? 1 : 0;

    for (const auto& field : component.fields)
        if (field.kind == FieldKind::dataInPort)
            std::memcpy (fields[(size_t) field.index], &packet, std::min<size_t> (sizeof (packet), field.size));
}
} // namespace quorvel::test
