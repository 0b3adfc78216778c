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

    /** Shows the processor's option and connected project. */
    void updateUI();

    /** Rebuilds the destination chooser from the discovered services and selects the
        saved destination. */
    void refreshDestinationList();

    juce::Label currentProjectLabel;

private:
    QuorvelAudioProcessor& ownerProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessorEditor)
};
