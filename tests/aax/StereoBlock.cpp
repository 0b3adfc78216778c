/*
 * Fills two channels with random float bit patterns from a seeded generator and keeps an untouched
 * copy. Afterwards it checks either that the outputs hold exactly those bits or that nothing was
 * written.
 */
#include "StereoBlock.h"

#include <cstring>
#include <random>

namespace quorvel::test
{
StereoBlock::StereoBlock (int32_t numSamples, uint32_t seed, bool inPlace)
    : length (numSamples)
{
    // The same seed gives the same bits, so a block that fails can be rebuilt exactly.
    std::mt19937 random (seed);
    std::uniform_int_distribution<uint32_t> bits;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        original[channel].resize ((size_t) numSamples);
        for (auto& sample : original[channel])
        {
            const auto pattern = bits (random);
            // Copying raw bits instead of converting a number lets any pattern appear, NaNs and
            // infinities included.
            std::memcpy (&sample, &pattern, sizeof (sample));
        }

        input[channel] = original[channel];
        // Garbage where the algorithm is to write, so that an untouched output shows.
        output[channel].assign ((size_t) numSamples, -1.0f);

        inputPointers[channel] = input[channel].data();
        // In place, the outputs point at the inputs, and the separate output vector is left
        // unused.
        outputPointers[channel] = inPlace ? input[channel].data() : output[channel].data();
    }
}

bool StereoBlock::outputsMatchOriginalInputs() const
{
    for (size_t channel = 0; channel < 2; ++channel)
        if (std::memcmp (outputPointers[channel], original[channel].data(), sizeof (float) * (size_t) length) != 0)
            return false;

    return true;
}

bool StereoBlock::untouched() const
{
    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Bit for bit: the inputs hold NaNs, which no float comparison finds equal.
        if (std::memcmp (input[channel].data(), original[channel].data(), sizeof (float) * (size_t) length) != 0)
            return false;

        // Only separate outputs are checked for garbage. In place, the input comparison above
        // already covers them.
        if (outputPointers[channel] == output[channel].data())
            for (const auto sample : output[channel])
                if (sample != -1.0f)
                    return false;
    }

    return true;
}
} // namespace quorvel::test
