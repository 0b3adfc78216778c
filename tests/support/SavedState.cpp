/*
 * Builds the plug-in's saved state for given settings as a version-1 XML element wrapped by the
 * framework's binary wrapper; restoreState feeds that block to a processor's setStateInformation,
 * as a host does when reopening a document.
 */
#include "SavedState.h"

namespace quorvel::test
{
juce::MemoryBlock savedState (const juce::String& uuid, const juce::String& name, const juce::String& projectPath,
                              bool openAutomatically)
{
    juce::XmlElement settings ("QuorvelSettings");
    settings.setAttribute ("version", 1);
    settings.setAttribute ("connectedServiceName", name);
    settings.setAttribute ("connectedServiceUUID", uuid);
    settings.setAttribute ("connectedProjectPath", projectPath);
    // The option is written as the integer 1 or 0, not as a boolean text.
    settings.setAttribute ("openConnectedProjectAutomatically", openAutomatically ? 1 : 0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (settings, block);
    return block;
}

void restoreState (juce::AudioProcessor& processor, const juce::String& uuid, const juce::String& name,
                   const juce::String& projectPath, bool openAutomatically)
{
    const auto block = savedState (uuid, name, projectPath, openAutomatically);
    // setStateInformation takes the size as an int, hence the narrowing cast.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
} // namespace quorvel::test
