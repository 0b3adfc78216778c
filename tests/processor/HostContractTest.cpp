/*
 * Checks the processor against what a host relies on: it accepts only stereo-in/stereo-out layouts
 * and starts with stereo default buses. Both processBlock and processBlockBypassed pass audio
 * through bit for bit, zero an output that has no input, and leave a buffer flagged silent
 * unwritten. It also checks a finite maximal tail, fixed identity and MIDI flags, a single program
 * whose state is the whole state, the editor's owner, the settings' defaults, and the default
 * look-and-feel across processor lifetimes.
 */
#include <gtest/gtest.h>

#include "QuorvelAudioProcessor.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* description;
    std::vector<Set> inputs;
    std::vector<Set> outputs;
    // The expected result of checkBusesLayoutSupported for these buses.
    bool accepted;
};

// Adds buses in the given order, so an empty vector leaves that side with no bus at all, which
// differs from a disabled bus.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& s : c.inputs)
        layout.inputBuses.add (s);
    for (const auto& s : c.outputs)
        layout.outputBuses.add (s);
    return layout;
}

class LayoutRule : public testing::TestWithParam<LayoutCase>
{
};

TEST_P (LayoutRule, AcceptsOnlyStereoInWithStereoOut)
{
    QuorvelAudioProcessor processor;
    EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (GetParam())), GetParam().accepted);
}

// Only the first case is accepted. A missing bus, a disabled bus, mono on either side, or more
// than two channels is refused.
INSTANTIATE_TEST_SUITE_P (
    Layouts, LayoutRule,
    testing::Values (
        LayoutCase { "StereoStereo", { Set::stereo() }, { Set::stereo() }, true },
        LayoutCase { "MonoMono", { Set::mono() }, { Set::mono() }, false },
        LayoutCase { "MonoInStereoOut", { Set::mono() }, { Set::stereo() }, false },
        LayoutCase { "StereoInMonoOut", { Set::stereo() }, { Set::mono() }, false },
        LayoutCase { "StereoOutNoInputBus", {}, { Set::stereo() }, false },
        LayoutCase { "StereoOutDisabledInput", { Set::disabled() }, { Set::stereo() }, false },
        LayoutCase { "DisabledOutput", { Set::stereo() }, { Set::disabled() }, false },
        LayoutCase { "NoOutputBus", { Set::stereo() }, {}, false },
        LayoutCase { "FiveOneFiveOne", { Set::create5point1() }, { Set::create5point1() }, false },
        LayoutCase { "QuadQuad", { Set::quadraphonic() }, { Set::quadraphonic() }, false }),
    [] (const testing::TestParamInfo<LayoutCase>& p) { return std::string (p.param.description); });

TEST (LayoutRule, DefaultBusesAreNamedStereoInputAndOutput)
{
    QuorvelAudioProcessor processor;
    // Exactly one enabled stereo bus each way gives two channels on each side.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

//==============================================================================
// Audio that holds every kind of float a host may hand over, so that any arithmetic
// on the way through would show up as a changed bit.
juce::AudioBuffer<float> makeNoisyBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // A fixed seed yields the same bits on every run, so a failure repeats.
    std::mt19937 random (1234);
    std::uniform_int_distribution<uint32_t> bits;

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            // Random 32-bit words read as floats cover NaNs, infinities, denormals and normal
            // values; memcpy carries the bits over with no conversion.
            auto word = bits (random);
            float value;
            std::memcpy (&value, &word, sizeof (value));
            buffer.setSample (c, i, value);
        }

    // Two values placed by hand: the smallest denormal, which flush-to-zero would turn into 0, and
    // negative zero, which equals 0.0f but has its sign bit set. Placing them needs at least two
    // channels and two samples.
    buffer.setSample (0, 0, std::numeric_limits<float>::denorm_min());
    buffer.setSample (1, 1, -0.0f);
    return buffer;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares bytes rather than using ==, so a NaN matches itself and -0 differs from +0, over
    // a's getNumSamples() floats of that channel.
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

enum class Callback { process, bypassed };

// Calls the callback the parameter names, with an empty MIDI buffer.
void run (QuorvelAudioProcessor& processor, Callback callback, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    if (callback == Callback::process)
        processor.processBlock (buffer, midi);
    else
        processor.processBlockBypassed (buffer, midi);
}

class PassThrough : public testing::TestWithParam<Callback>
{
};

TEST_P (PassThrough, StereoComesBackBitForBit)
{
    QuorvelAudioProcessor processor;
    // Prepared with the block size used below, as a host would do before processing.
    processor.prepareToPlay (48000.0, 512);

    auto buffer = makeNoisyBuffer (2, 512);
    const auto original = buffer;
    juce::MidiBuffer midi;
    // One note-on at sample 3; even though the processor takes no MIDI, the event must still be in
    // the buffer after the block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    if (GetParam() == Callback::process)
        processor.processBlock (buffer, midi);
    else
        processor.processBlockBypassed (buffer, midi);

    EXPECT_TRUE (bitIdentical (buffer, original, 0));
    EXPECT_TRUE (bitIdentical (buffer, original, 1));
    EXPECT_EQ (midi.getNumEvents(), 1);
}

// The processor refuses every layout but stereo/stereo; this stand-in lets a host
// force one input and two outputs to show what happens to an output without input.
class AnyLayoutProcessor : public QuorvelAudioProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

TEST_P (PassThrough, OutputWithoutInputIsSilencedAndInputUntouched)
{
    AnyLayoutProcessor processor;
    juce::AudioProcessor::BusesLayout monoIn;
    monoIn.inputBuses.add (Set::mono());
    monoIn.outputBuses.add (Set::stereo());
    // Succeeds only because the override above accepts every layout.
    ASSERT_TRUE (processor.setBusesLayout (monoIn));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);

    auto buffer = makeNoisyBuffer (2, 256);
    const auto original = buffer;
    run (processor, GetParam(), buffer);

    // Channel 0 has a matching input and must be unchanged. Channel 1 has no input and must be all
    // zeros, though the noisy buffer filled it.
    EXPECT_TRUE (bitIdentical (buffer, original, 0));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (1, i), 0.0f) << "sample " << i;
}

TEST_P (PassThrough, BufferFlaggedSilentIsNotWritten)
{
    AnyLayoutProcessor processor;
    juce::AudioProcessor::BusesLayout monoIn;
    monoIn.inputBuses.add (Set::mono());
    monoIn.outputBuses.add (Set::stereo());
    ASSERT_TRUE (processor.setBusesLayout (monoIn));

    // The buffer refers to these vectors, so writing to them goes around it while its cleared flag
    // stays set.
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    float* channels[] = { left.data(), right.data() };
    juce::AudioBuffer<float> buffer (channels, 2, 64);
    buffer.clear();
    ASSERT_TRUE (buffer.hasBeenCleared());

    // Behind the buffer's back: the flag still says silent, so a write would show.
    right.assign (right.size(), 0.25f);

    run (processor, GetParam(), buffer);

    // The right channel still holds 0.25 only if the processor, trusting the flag, did not zero it
    // again.
    for (auto sample : right)
        ASSERT_EQ (sample, 0.25f);
}

INSTANTIATE_TEST_SUITE_P (Callbacks, PassThrough, testing::Values (Callback::process, Callback::bypassed),
                          [] (const testing::TestParamInfo<Callback>& p) {
                              return p.param == Callback::process ? "processBlock" : "processBlockBypassed";
                          });

//==============================================================================
TEST (HostContract, TailIsTheLargestFiniteDouble)
{
    QuorvelAudioProcessor processor;
    const auto tail = processor.getTailLengthSeconds();
    // 0x7FEFFFFFFFFFFFFF is the bit pattern of the largest finite double, and comparing bits rules
    // out any nearby value.
    uint64_t bits = 0;
    std::memcpy (&bits, &tail, sizeof (bits));
    EXPECT_EQ (bits, 0x7FEFFFFFFFFFFFFFull);
    EXPECT_TRUE (std::isfinite (tail));
}

TEST (HostContract, IdentityAndMidi)
{
    QuorvelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getAlternateDisplayNames(), juce::StringArray ("Quorvel"));
}

TEST (HostContract, OneUnnamedProgramWhateverTheIndex)
{
    QuorvelAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // The index is ignored and the current program stays 0. Renaming leaves every name empty,
    // including those at out-of-range indices.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");
    for (int index : { -1, 0, 5 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
}

TEST (HostContract, ProgramStateIsTheWholeState)
{
    QuorvelAudioProcessor processor;
    juce::MemoryBlock whole, program;
    processor.getStateInformation (whole);
    processor.getCurrentProgramStateInformation (program);
    // With one program, the program state must be the very bytes of the whole state.
    EXPECT_EQ (whole, program);
}

TEST (HostContract, ProgramStateRestoreForwardsToTheStateRestore)
{
    struct Recording : QuorvelAudioProcessor
    {
        // Records its arguments and does nothing else, so the test can see whether the
        // program-state call passed the same pointer and size through.
        void setStateInformation (const void* data, int size) override
        {
            seenData = data;
            seenSize = size;
        }
        const void* seenData = nullptr;
        int seenSize = -1;
    } processor;

    const char block[] = "state";
    // 5 is the length without the terminating zero.
    processor.setCurrentProgramStateInformation (block, 5);
    EXPECT_EQ (processor.seenData, block);
    EXPECT_EQ (processor.seenSize, 5);
}

TEST (HostContract, EditorIsCreatedForThisProcessor)
{
    QuorvelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
}

//==============================================================================
TEST (Lifecycle, SettingsStartAtTheirDefaults)
{
    QuorvelAudioProcessor processor;
    // A fresh processor opens a connected project automatically and starts with no connection.
    EXPECT_TRUE (processor.openConnectedProjectAutomatically);
    EXPECT_TRUE (processor.connectedProjectPath.isEmpty());
    EXPECT_TRUE (processor.connectedServiceUUID.isEmpty());
    EXPECT_TRUE (processor.connectedServiceName.isEmpty());
}

TEST (Lifecycle, LocalDestinationNameIsFixed)
{
    EXPECT_EQ (Zundo::kLocalDestinationName, "QuorvelLocalDestinationName");
}

TEST (Lifecycle, DefaultLookAndFeelIsTheLatestProcessorsAndNeverADestroyedOne)
{
    auto first = std::make_unique<QuorvelAudioProcessor>();
    // Each processor makes its own look-and-feel the default when it is constructed.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->lookAndFeel);

    auto second = std::make_unique<QuorvelAudioProcessor>();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->lookAndFeel);

    // After the later processor is destroyed, the default must not point at its look-and-feel. The
    // fallback is neither the first processor's look-and-feel nor any LookAndFeel_Zundo.
    second.reset();
    auto& fallback = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (&fallback, &first->lookAndFeel);
    EXPECT_EQ (dynamic_cast<Zundo::LookAndFeel_Zundo*> (&fallback), nullptr);
}
} // namespace
