#pragma once

#include "QuorvelAudioProcessor.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::test
{
/** The four settings that a state block carries, as the processor holds them. */
struct SavedSettings
{
    juce::String uuid;
    juce::String name;
    juce::String path;
    bool option = true;

    bool operator== (const SavedSettings& other) const
    {
        return uuid == other.uuid && name == other.name && path == other.path
               && option == other.option;
    }
    bool operator!= (const SavedSettings& other) const { return ! operator== (other); }

    friend std::ostream& operator<< (std::ostream& out, const SavedSettings& s)
    {
        const auto shown = [] (const juce::String& text) {
            return text.length() > 60 ? text.substring (0, 60) + "... (" + juce::String (text.length()) + " characters)" : text;
        };
        return out << "{uuid \"" << shown (s.uuid) << "\", name \"" << shown (s.name) << "\", path \""
                   << shown (s.path) << "\", " << (s.option ? "load" : "no load") << "}";
    }
};

inline SavedSettings savedSettingsOf (QuorvelAudioProcessor& processor)
{
    const std::lock_guard<std::mutex> lock (processor.settingsMutex);
    return { processor.connectedServiceUUID, processor.connectedServiceName, processor.connectedProjectPath,
             processor.openConnectedProjectAutomatically };
}

inline void storeSettings (QuorvelAudioProcessor& processor, const SavedSettings& settings)
{
    const std::lock_guard<std::mutex> lock (processor.settingsMutex);
    processor.connectedServiceUUID = settings.uuid;
    processor.connectedServiceName = settings.name;
    processor.connectedProjectPath = settings.path;
    processor.openConnectedProjectAutomatically = settings.option;
}

/** What the processor saves. */
inline std::vector<std::uint8_t> savedBlockOf (QuorvelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (bytes, bytes + block.getSize());
}

/** The block that a processor holding these settings saves. */
inline std::vector<std::uint8_t> stateBlockOf (const SavedSettings& settings)
{
    QuorvelAudioProcessor source;
    storeSettings (source, settings);
    return savedBlockOf (source);
}

/** A state block around the given text: "VC2!", the text's length (little-endian), the
    text and a zero byte, as the framework's binary wrapper lays it out. */
inline std::vector<std::uint8_t> stateBlock (const std::string& text)
{
    std::vector<std::uint8_t> block { 'V', 'C', '2', '!' };
    const auto length = static_cast<std::uint32_t> (text.size());
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back (static_cast<std::uint8_t> (length >> shift));
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

/** The block with its length field set to the given value, whatever the text's length. */
inline std::vector<std::uint8_t> withLengthField (std::vector<std::uint8_t> block, std::uint32_t length)
{
    if (block.size() < 8)
        return block;

    for (size_t i = 0; i < 4; ++i)
        block[4 + i] = static_cast<std::uint8_t> (length >> (8 * i));
    return block;
}
} // namespace quorvel::test
