#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuorvelAudioProcessor;

/** The plug-in window. */
class QuorvelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvelAudioProcessorEditor (QuorvelAudioProcessor& p);
    ~QuorvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label currentProjectLabel;

private:
    QuorvelAudioProcessor& ownerProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessorEditor)
};
