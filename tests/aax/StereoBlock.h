#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::test
{
/** One block of stereo audio for the algorithm: inputs filled with arbitrary float bit
    patterns (NaNs with payloads, denormals, infinities), so that any arithmetic on the
    way through changes a bit, and outputs that are either separate or the inputs
    themselves. */
class StereoBlock
{
public:
    StereoBlock (int32_t numSamples, uint32_t seed, bool inPlace);

    float* const* inputs() noexcept { return inputPointers.data(); }
    float* const* outputs() noexcept { return outputPointers.data(); }
    int32_t numSamples() const noexcept { return length; }

    /** Whether the outputs hold exactly the bits the inputs held before processing. */
    bool outputsMatchOriginalInputs() const;

    /** Whether nothing was written: the inputs as they were made, and separate outputs
        still holding the garbage they were made with. */
    bool untouched() const;

private:
    int32_t length;
    std::array<std::vector<float>, 2> original, input, output;
    std::array<float*, 2> inputPointers {}, outputPointers {};
};
} // namespace quorvel::test
