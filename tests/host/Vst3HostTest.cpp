/*
 * Loads the built VST3 bundle through JUCE's plug-in hosting and checks it as a host would see it.
 * The checks cover its description, bit-exact pass-through with bypass off and on, a state round
 * trip, an edited settings block read back in a second instance, and opening and closing its
 * editor. SetUp scans the bundle before each test and keeps the one description found. load()
 * creates a fresh instance from that description at 48 kHz with 512-sample blocks. Two free
 * helpers unwrap and rewrite the plug-in's settings block inside the host's state document.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "MessagePump.h"

#include <cstring>
#include <memory>
#include <random>

namespace
{
const juce::File vst3Bundle { QUORVEL_VST3_PATH };

class Vst3Host : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing bundle.
        ASSERT_TRUE (vst3Bundle.exists()) << vst3Bundle.getFullPathName();
        formats.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        // findAllTypesForFile adds one description per plug-in class in the bundle, and exactly
        // one is required here.
        formats.getFormat (0)->findAllTypesForFile (found, vst3Bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        // error receives the format's reason when creation fails. EXPECT is used because ASSERT
        // cannot return a value, so each caller checks for nullptr itself.
        auto instance = formats.createPluginInstance (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

juce::AudioBuffer<float> noise (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    // With the fixed seed, every call gives the same samples, so a failing block can be
    // reproduced.
    std::mt19937 random (99);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, value (random));
    return buffer;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

TEST_F (Vst3Host, DescribesItselfAsAStereoEffect)
{
    EXPECT_EQ (description.name, "Quorvel");
    EXPECT_EQ (description.manufacturerName, "Tarnwick");
    EXPECT_EQ (description.version, "2.1.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (Vst3Host, PassesAudioThroughBitExactWithAndWithoutBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quorvel");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    plugin->prepareToPlay (48000.0, 512);

    // Bypass goes on and then off again, so leaving bypass is checked as well as entering it.
    for (bool bypassed : { false, true, false })
    {
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        // The value is normalised: 1.0 means bypassed and 0.0 means active.
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        for (int block = 0; block < 4; ++block)
        {
            auto buffer = noise (512);
            // processBlock works in place, so this copy is the reference taken before processing.
            const auto original = buffer;
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (identical (buffer, original)) << "bypassed " << bypassed << ", block " << block;
        }
    }

    plugin->releaseResources();
}

// The host keeps the plug-in's own settings block as the start of the component's
// state, which it holds in base64 inside a document of its own.
std::unique_ptr<juce::XmlElement> pluginSettingsIn (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // head is the host's own document, and the IComponent child's text is the base64 of the
    // component state.
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return {};
    // getXmlFromBinary reads JUCE's binary-XML form from the start of the block, so only the
    // plug-in's leading settings are decoded.
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

juce::MemoryBlock withPluginSettings (const juce::MemoryBlock& hostState, const juce::XmlElement& settings)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (settings, componentState);
    // The old text is removed first, so the child holds only the new base64 and not both
    // encodings.
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

TEST_F (Vst3Host, StateSurvivesARoundTripThroughTheHost)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // Saving what was just restored must give the same bytes, so nothing is lost or added by a
    // restore.
    EXPECT_EQ (saved, again);

    // Every setting unlike a new instance's: a restore that did nothing would give the
    // defaults back.
    const juce::String name ("Studio B"), uuid ("studio-b-7f3c");
    // The path is non-ASCII and built with fromUTF8, so the round trip must keep UTF-8 intact.
    const auto path = juce::String::fromUTF8 ("/Volumes/Sessions/Night Take \xc3\xa9t\xc3\xa9.vtp");
    juce::XmlElement settings ("QuorvelSettings");
    settings.setAttribute ("version", 1);
    settings.setAttribute ("connectedServiceName", name);
    settings.setAttribute ("connectedServiceUUID", uuid);
    settings.setAttribute ("connectedProjectPath", path);
    settings.setAttribute ("openConnectedProjectAutomatically", 0);

    const auto changed = withPluginSettings (saved, settings);
    ASSERT_FALSE (changed.isEmpty());
    plugin->setStateInformation (changed.getData(), (int) changed.getSize());
    juce::MemoryBlock savedAgain;
    plugin->getStateInformation (savedAgain);

    // And in another instance, as when the document is opened again.
    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    juce::MemoryBlock restored;
    reopened->getStateInformation (restored);

    // The same checks run on the instance that took the change and on the reopened one.
    for (const auto* state : { &savedAgain, &restored })
    {
        const auto read = pluginSettingsIn (*state);
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->getStringAttribute ("connectedServiceName"), name);
        EXPECT_EQ (read->getStringAttribute ("connectedServiceUUID"), uuid);
        EXPECT_EQ (read->getStringAttribute ("connectedProjectPath"), path);
        EXPECT_EQ (read->getIntAttribute ("openConnectedProjectAutomatically", 1), 0);
    }
}

TEST_F (Vst3Host, OpensAndClosesItsEditor)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        // The message loop is pumped until the size is 460 by 320 or 5000 ms pass. The EXPECTs
        // below report the actual size if it never got there.
        quorvel::test::pumpMessagesUntil ([&] { return editor->getWidth() == 460 && editor->getHeight() == 320; }, 5000);
        EXPECT_EQ (editor->getWidth(), 460);
        EXPECT_EQ (editor->getHeight(), 320);
        // Pending messages for the shown window are handled before the editor is destroyed.
        quorvel::test::pumpMessagesFor (200);
    }

    quorvel::test::pumpMessagesFor (100);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
} // namespace
