#include "QuorvelAudioProcessor.h"

#include "QuorvelAudioProcessorEditor.h"

#include <limits>

namespace Zundo
{
const juce::String kLocalDestinationName { "QuorvelLocalDestinationName" };
}

QuorvelAudioProcessor::QuorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Make the shared weak-reference block now, on the constructing thread, so that
    // taking a weak reference later (also from the receive task) never creates it
    // concurrently.
    masterReference.getSharedPointer (this);

    // Stored and delegated to before browsing starts: the first poll may already call
    // zeroConfServicesChanged(), which reads the list through zeroConfManager.
    zeroConfManager = std::make_unique<ZeroConfManager> ("_vontrel._udp.");
    zeroConfManager->setDelegate (this);
    zeroConfManager->startBrowsing();

    startTimer (3000);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

QuorvelAudioProcessor::~QuorvelAudioProcessor()
{
    masterReference.clear();
    stopTimer();
}

//==============================================================================
const juce::String QuorvelAudioProcessor::getName() const { return "Quorvel"; }

void QuorvelAudioProcessor::prepareToPlay (double, int) {}
void QuorvelAudioProcessor::releaseResources() {}

void QuorvelAudioProcessor::passThrough (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs) noexcept
{
    // Inputs pass to the output of the same index untouched; an output with no input
    // behind it must not carry whatever the host left in the buffer.
    if (buffer.hasBeenCleared())
        return;

    for (auto channel = numInputs; channel < numOutputs && channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void QuorvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void QuorvelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

double QuorvelAudioProcessor::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::max();
}

bool QuorvelAudioProcessor::acceptsMidi() const { return false; }
bool QuorvelAudioProcessor::producesMidi() const { return false; }
bool QuorvelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuorvelAudioProcessor::createEditor()
{
    return new QuorvelAudioProcessorEditor (*this);
}

bool QuorvelAudioProcessor::hasEditor() const { return true; }

int QuorvelAudioProcessor::getNumPrograms() { return 1; }
int QuorvelAudioProcessor::getCurrentProgram() { return 0; }
void QuorvelAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvelAudioProcessor::getProgramName (int) { return {}; }
void QuorvelAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QuorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void QuorvelAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void QuorvelAudioProcessor::setStateInformation (const void*, int)
{
}

void QuorvelAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (data, sizeInBytes);
}

//==============================================================================
bool QuorvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                          : layouts.outputBuses.getReference (0);

    if (mainOutput != juce::AudioChannelSet::stereo())
        return false;

    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                        : layouts.inputBuses.getReference (0);
    return mainInput == mainOutput;
}

void QuorvelAudioProcessor::timerCallback()
{
}

void QuorvelAudioProcessor::zeroConfServicesChanged()
{
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelAudioProcessor();
}
