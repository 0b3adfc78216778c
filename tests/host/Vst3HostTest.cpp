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
        ASSERT_TRUE (vst3Bundle.exists()) << vst3Bundle.getFullPathName();
        formats.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, vst3Bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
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

    for (bool bypassed : { false, true, false })
    {
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        for (int block = 0; block < 4; ++block)
        {
            auto buffer = noise (512);
            const auto original = buffer;
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (identical (buffer, original)) << "bypassed " << bypassed << ", block " << block;
        }
    }

    plugin->releaseResources();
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
    EXPECT_EQ (saved, again);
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
        quorvel::test::pumpMessagesUntil ([&] { return editor->getWidth() == 460 && editor->getHeight() == 320; }, 5000);
        EXPECT_EQ (editor->getWidth(), 460);
        EXPECT_EQ (editor->getHeight(), 320);
        quorvel::test::pumpMessagesFor (200);
    }

    quorvel::test::pumpMessagesFor (100);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
} // namespace
