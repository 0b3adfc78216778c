#include "QuorvelAudioProcessorEditor.h"

#include "QuorvelAudioProcessor.h"

QuorvelAudioProcessorEditor::QuorvelAudioProcessorEditor (QuorvelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      ownerProcessor (p)
{
    setSize (460, 320);

    addAndMakeVisible (currentProjectLabel);
    currentProjectLabel.setBounds (184, 210, 180, 26);
}

QuorvelAudioProcessorEditor::~QuorvelAudioProcessorEditor() = default;

void QuorvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2e2e33));
}

void QuorvelAudioProcessorEditor::resized() {}

void QuorvelAudioProcessorEditor::updateUI() {}

void QuorvelAudioProcessorEditor::refreshDestinationList() {}
