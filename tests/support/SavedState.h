#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvel::test
{
/** The plug-in's saved state as a host keeps it, naming a destination and a project. */
juce::MemoryBlock savedState (const juce::String& uuid, const juce::String& name, const juce::String& projectPath,
                              bool openAutomatically);

/** Restores that state, as a host does when it reopens a document. */
void restoreState (juce::AudioProcessor& processor, const juce::String& uuid, const juce::String& name,
                   const juce::String& projectPath, bool openAutomatically = true);
} // namespace quorvel::test
