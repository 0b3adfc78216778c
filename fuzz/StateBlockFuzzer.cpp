// The host's state block: any bytes, any size. A restore must not crash; whatever it
// leaves, the plug-in must save completely, and restoring that save must give the same
// settings back (the local destination's identifier is saved empty on purpose).

#include "FuzzSupport.h"
#include "QuorvelAudioProcessor.h"
#include "SavedSettings.h"

#include <cstdint>
#include <limits>
#include <memory>

using quorvel::test::SavedSettings;
using quorvel::test::savedSettingsOf;

namespace
{
SavedSettings asSaved (SavedSettings settings)
{
    if (settings.name == Zundo::kLocalDestinationName)
        settings.uuid = {};
    return settings;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    auto& p = quorvel::fuzz::processorForTheProcess();

    // In a buffer of exactly the block's size, so that a read past it is caught.
    const auto block = std::make_unique<std::uint8_t[]> (size);
    std::copy (data, data + size, block.get());
    p.setStateInformation (block.get(), static_cast<int> (size));
    const auto restored = savedSettingsOf (p);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (saved.getSize() < 9 || saved[static_cast<int> (saved.getSize() - 1)] != 0)
        quorvel::fuzz::fail ("the save is not a complete block");

    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (savedSettingsOf (p) != asSaved (restored))
        quorvel::fuzz::fail ("restoring the save gave other settings");

    juce::MemoryBlock savedAgain;
    p.getStateInformation (savedAgain);
    if (savedAgain != saved)
        quorvel::fuzz::fail ("a second save differs from the first");

    quorvel::fuzz::dispatchPendingMessages();
    return 0;
}
