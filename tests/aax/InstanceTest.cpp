/*
 * Plays the host's part against the bundle. The fixture scans it through a RecordingCollection,
 * keeps the one component and the two creation procedures the effect registered, and creates
 * instances and views from them. Audio tests give each instance a HostAlgorithmContext, attach it,
 * set bypass and the block, then call the component's algorithm with an array of contexts. They
 * check that stereo passes bit for bit, that impossible lengths leave buffers untouched and that
 * several contexts run in one call. Other tests cover argument checks, the state chunk round trip,
 * the single-editor rule for views, and when the bundle may be unloaded.
 */
#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "AAX_IEffectGUI.h"
#include "AAX_IEffectParameters.h"
#include "HostAlgorithmContext.h"
#include "RecordingCollection.h"
#include "StereoBlock.h"

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace quorvel::test;

// The only chunk type the instance accepts in GetChunkSize, GetChunk and SetChunk;
// OtherChunkTypesAreRefused checks that any other id gets AAX_ERROR_INVALID_CHUNK_ID.
constexpr AAX_CTypeID juceChunk = 0x6A756365;

/** A host that has scanned the bundle and creates instances and views through the
    procedures the effect registered. */
class AAXInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body, so every body can rely on component and
        // both procedures being set.
        ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
        ASSERT_EQ (collection.effects.size(), 1u);
        const auto& effect = *collection.effects[0].effect;
        ASSERT_EQ (effect.components.size(), 1u);
        component = effect.components[0];
        createInstance = effect.procedure<AAX_CreateEffectParametersProc> (AAX_eProcPtrID_Create_EffectParameters);
        createView = effect.procedure<AAX_CreateEffectGUIProc> (AAX_eProcPtrID_Create_EffectGUI);
        ASSERT_NE (createInstance, nullptr);
        ASSERT_NE (createView, nullptr);
    }

    // The procedures return raw owning pointers; wrapping them ties each object's lifetime to a
    // scope, which the unload test relies on when it resets them.
    std::unique_ptr<AAX_IEffectParameters> newInstance() { return std::unique_ptr<AAX_IEffectParameters> (createInstance()); }
    std::unique_ptr<AAX_IEffectGUI> newView() { return std::unique_ptr<AAX_IEffectGUI> (createView()); }

    void run (HostAlgorithmContext& context)
    {
        // The algorithm takes a half-open range of context pointers; this range holds just the one
        // instance.
        void* const contexts[] { context.context() };
        component->algorithm (contexts, contexts + 1);
    }

    AAXBundle bundle { QUORVEL_AAX_BUNDLE_PATH };
    RecordingCollection collection;
    const RecordingComponentDescriptor* component = nullptr;
    AAX_CreateEffectParametersProc createInstance = nullptr;
    AAX_CreateEffectGUIProc createView = nullptr;
};

//==============================================================================
struct BlockCase
{
    const char* name;
    bool bypassed;
    bool inPlace;
    int32_t blockLength; // the instance is prepared for 512
};

// Gives gtest the case's name for failure output instead of a byte dump of the struct.
void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.name; }

class AudioThroughTheAlgorithm : public AAXInstance, public testing::WithParamInterface<BlockCase>
{
};

TEST_P (AudioThroughTheAlgorithm, PassesStereoUnchangedToTheBit)
{
    const auto& c = GetParam();
    auto instance = newInstance();
    ASSERT_EQ (instance->Prepare (48000.0, 512), AAX_SUCCESS);

    HostAlgorithmContext context (*component);
    ASSERT_EQ (context.attach (*instance), AAX_SUCCESS);
    context.setBypass (c.bypassed);

    // Several blocks in a row through the same context, so a result that only holds on the first
    // call would fail.
    for (uint32_t block = 0; block < 3; ++block)
    {
        StereoBlock audio (c.blockLength, 17 + block, c.inPlace);
        context.setBlock (audio.inputs(), audio.outputs(), audio.numSamples());
        run (context);
        EXPECT_TRUE (audio.outputsMatchOriginalInputs()) << "block " << block;
    }
}

// Covers bypass on and off, separate and in-place buffers, and lengths of 512 (as prepared), 1500
// (beyond it), 1 and 65536, the largest length Prepare accepts.
INSTANTIATE_TEST_SUITE_P (
    AAXInstance, AudioThroughTheAlgorithm,
    testing::Values (
        BlockCase { "Active", false, false, 512 },
        BlockCase { "Bypassed", true, false, 512 },
        BlockCase { "ActiveInPlace", false, true, 512 },
        BlockCase { "BypassedInPlace", true, true, 512 },
        BlockCase { "ActiveLongerThanPrepared", false, false, 1500 },
        BlockCase { "BypassedLongerThanPrepared", true, false, 1500 },
        BlockCase { "ActiveShortBlock", false, false, 1 },
        BlockCase { "ActiveLongestBlock", false, false, 65536 }),
    [] (const testing::TestParamInfo<BlockCase>& p) { return std::string (p.param.name); });

//==============================================================================
struct UnusableLengthCase
{
    const char* name;
    int32_t claimedLength; // the host's channels hold 64 samples
};

void PrintTo (const UnusableLengthCase& c, std::ostream* os) { *os << c.name; }

class BlockWithAnUnusableLength : public AAXInstance, public testing::WithParamInterface<UnusableLengthCase>
{
};

// The block length reaches the instance from the host unchecked. One that no host could
// mean leaves the host's channels as they are: nothing is read or written past them.
TEST_P (BlockWithAnUnusableLength, IsLeftAsItCameAndTheNextBlockPasses)
{
    auto instance = newInstance();
    ASSERT_EQ (instance->Prepare (48000.0, 512), AAX_SUCCESS);

    HostAlgorithmContext context (*component);
    ASSERT_EQ (context.attach (*instance), AAX_SUCCESS);

    // Both buffer layouts are tried against the same attached context before a valid block
    // follows.
    for (const bool inPlace : { false, true })
    {
        StereoBlock audio (64, 23, inPlace);
        // Only the length is wrong; the channel pointers still refer to the 64-sample buffers.
        context.setBlock (audio.inputs(), audio.outputs(), GetParam().claimedLength);
        run (context);
        EXPECT_TRUE (audio.untouched()) << (inPlace ? "in place" : "separate outputs");
    }

    // A valid block afterwards shows that the rejected ones left the instance able to process
    // normally.
    StereoBlock next (512, 29, false);
    context.setBlock (next.inputs(), next.outputs(), next.numSamples());
    run (context);
    EXPECT_TRUE (next.outputsMatchOriginalInputs());
}

// Negative values at both ends, and lengths from one past 65536 up to the int32 maximum.
INSTANTIATE_TEST_SUITE_P (
    AAXInstance, BlockWithAnUnusableLength,
    testing::Values (
        UnusableLengthCase { "Negative", -1 },
        UnusableLengthCase { "MostNegative", std::numeric_limits<int32_t>::min() },
        UnusableLengthCase { "OneBeyondTheLongest", 65537 },
        UnusableLengthCase { "Largest", std::numeric_limits<int32_t>::max() }),
    [] (const testing::TestParamInfo<UnusableLengthCase>& p) { return std::string (p.param.name); });

TEST_F (AAXInstance, OneCallRunsTheAlgorithmForEveryInstanceContext)
{
    auto first = newInstance();
    auto second = newInstance();
    HostAlgorithmContext firstContext (*component), secondContext (*component);
    ASSERT_EQ (firstContext.attach (*first), AAX_SUCCESS);
    ASSERT_EQ (secondContext.attach (*second), AAX_SUCCESS);
    // Only the second context is bypassed, so one call covers contexts in different states; both
    // must still pass audio through.
    secondContext.setBypass (true);

    StereoBlock firstAudio (256, 1, false), secondAudio (256, 2, false);
    firstContext.setBlock (firstAudio.inputs(), firstAudio.outputs(), firstAudio.numSamples());
    secondContext.setBlock (secondAudio.inputs(), secondAudio.outputs(), secondAudio.numSamples());

    void* const contexts[] { firstContext.context(), secondContext.context() };
    // The range covers both contexts, and each must be processed with its own fields and buffers.
    component->algorithm (contexts, contexts + 2);

    EXPECT_TRUE (firstAudio.outputsMatchOriginalInputs());
    EXPECT_TRUE (secondAudio.outputsMatchOriginalInputs());
}

TEST_F (AAXInstance, RefusesWhatTheComponentDidNotDeclare)
{
    // A declared private field is needed so the size and pointer checks below hit a real index,
    // not only an unknown one.
    const auto privateFields = component->fieldsOf (RecordingComponentDescriptor::FieldKind::privateData);
    ASSERT_FALSE (privateFields.empty());
    const auto declared = privateFields[0];

    auto instance = newInstance();
    void* block = nullptr;
    // 99 serves as an index the component does not declare, so the call is refused whatever the
    // block.
    EXPECT_EQ (instance->ResetFieldData (99, &block, sizeof (block)), AAX_ERROR_INVALID_ARGUMENT);
    // The size is checked against the declaration: half the declared size is refused for a
    // declared index.
    EXPECT_EQ (instance->ResetFieldData (declared.index, &block, declared.size / 2), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (instance->ResetFieldData (declared.index, nullptr, declared.size), AAX_ERROR_NULL_OBJECT);
    // Prepare refuses a sample rate of 0 and block sizes outside 1 to 65536; the last two lines
    // pin the upper bound from both sides.
    EXPECT_EQ (instance->Prepare (0.0, 512), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (instance->Prepare (48000.0, 0), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (instance->Prepare (48000.0, 65537), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (instance->Prepare (48000.0, 65536), AAX_SUCCESS);
}

//==============================================================================
std::vector<uint8_t> getChunk (const AAX_IEffectParameters& instance)
{
    uint32_t size = 0;
    // Asks for the size first, then fills a buffer of exactly that size, and the size written back
    // must equal it. EXPECT is used because ASSERT cannot appear in a function returning a value.
    EXPECT_EQ (instance.GetChunkSize (juceChunk, &size), AAX_SUCCESS);
    std::vector<uint8_t> chunk (size);
    EXPECT_EQ (instance.GetChunk (juceChunk, chunk.data(), &size), AAX_SUCCESS);
    EXPECT_EQ (size, chunk.size());
    return chunk;
}

// A chunk as the plug-in writes it with every setting unlike a new instance's: the option
// off, a project path, a destination's identifier and name. Made from a new instance's
// chunk, so that it is byte for byte what a restored instance writes back.
std::vector<uint8_t> withEverySettingChanged (const std::vector<uint8_t>& defaultChunk)
{
    constexpr size_t header = 8; // the magic number, then the length of the text
    // The text keeps the terminating zero at its end, so it is written back unchanged.
    std::string text (defaultChunk.begin() + header, defaultChunk.end());

    const std::pair<std::string, std::string> changes[] {
        { "connectedServiceName=\"\"", "connectedServiceName=\"Studio B\"" },
        { "connectedServiceUUID=\"\"", "connectedServiceUUID=\"studio-b-7f3c\"" },
        { "connectedProjectPath=\"\"", "connectedProjectPath=\"/Volumes/Sessions/Night Take.vtp\"" },
        { "openConnectedProjectAutomatically=\"1\"", "openConnectedProjectAutomatically=\"0\"" },
    };
    for (const auto& [from, to] : changes)
    {
        // Each search looks for the default exactly as a new instance writes it; a missing one is
        // reported and skipped so the others still apply.
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from << " is not in " << text;
        if (at != std::string::npos)
            text.replace (at, from.size(), to);
    }

    // Reuses the default chunk's header bytes, so only the length field needs rewriting below.
    std::vector<uint8_t> chunk (defaultChunk.begin(), defaultChunk.begin() + header);
    chunk.insert (chunk.end(), text.begin(), text.end());

    // Little-endian, without the text's terminating zero.
    const auto length = static_cast<uint32_t> (chunk.size() - header - 1);
    // Writes the length into bytes 4 to 7, lowest byte first; for example, a length of 300 (0x12C)
    // gives 0x2C, 0x01, 0, 0.
    for (size_t i = 0; i < 4; ++i)
        chunk[4 + i] = static_cast<uint8_t> (length >> (8 * i));
    return chunk;
}

TEST_F (AAXInstance, StateTravelsAsTheJuceChunk)
{
    auto saved = newInstance();
    const auto defaultChunk = getChunk (*saved);
    const auto state = withEverySettingChanged (defaultChunk);
    // Setting then getting on the same instance must reproduce the bytes exactly, which holds only
    // because state was built from this instance's own chunk.
    ASSERT_EQ (saved->SetChunk (juceChunk, state.data(), (uint32_t) state.size()), AAX_SUCCESS);
    const auto chunk = getChunk (*saved);
    EXPECT_EQ (chunk, state);

    // A fresh instance restored from that chunk must write the same bytes back, so the state
    // survives a save and reload.
    auto restored = newInstance();
    ASSERT_EQ (restored->SetChunk (juceChunk, chunk.data(), (uint32_t) chunk.size()), AAX_SUCCESS);
    EXPECT_EQ (getChunk (*restored), chunk);
}

TEST_F (AAXInstance, OtherChunkTypesAreRefused)
{
    constexpr AAX_CTypeID otherChunk = 0x656C7365; // 'else'
    auto instance = newInstance();
    // The buffer and size are valid, so only the chunk id can cause the refusals below.
    uint32_t size = 16;
    uint8_t data[16] {};

    EXPECT_EQ (instance->GetChunkSize (otherChunk, &size), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ (instance->GetChunk (otherChunk, data, &size), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ (instance->SetChunk (otherChunk, data, sizeof (data)), AAX_ERROR_INVALID_CHUNK_ID);
    // A null size pointer is refused even for the accepted chunk id.
    EXPECT_EQ (instance->GetChunkSize (juceChunk, nullptr), AAX_ERROR_NULL_OBJECT);
}

//==============================================================================
TEST_F (AAXInstance, ViewHostsTheInstancesEditor)
{
    auto instance = newInstance();
    auto view = newView();

    ASSERT_EQ (view->Initialize (instance.get()), AAX_SUCCESS);
    ASSERT_EQ (view->CreateViewContents(), AAX_SUCCESS);

    int32_t width = 0, height = 0;
    ASSERT_EQ (view->GetViewSize (&width, &height), AAX_SUCCESS);
    EXPECT_EQ (width, 460);
    EXPECT_EQ (height, 320);

    // The instance has one editor; a second view gets it only once the first has gone.
    auto secondView = newView();
    ASSERT_EQ (secondView->Initialize (instance.get()), AAX_SUCCESS);
    // Initialize succeeds for the second view; building its contents fails while the first view
    // holds the editor.
    EXPECT_NE (secondView->CreateViewContents(), AAX_SUCCESS);

    // Destroying the first view releases the editor, after which the same second view can build
    // its contents.
    view.reset();
    EXPECT_EQ (secondView->CreateViewContents(), AAX_SUCCESS);
}

TEST_F (AAXInstance, ViewWithoutAnInstanceHasNoContents)
{
    auto view = newView();
    int32_t width = 0, height = 0;

    // A view never initialised has no instance, and Initialize with null is refused as well.
    EXPECT_EQ (view->CreateViewContents(), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (view->GetViewSize (&width, &height), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (view->Initialize (nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST_F (AAXInstance, BundleMayBeUnloadedOnlyWhenNoInstanceOrViewExists)
{
    // With no instance or view alive, unloading is allowed.
    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);

    auto instance = newInstance();
    EXPECT_NE (bundle.canUnloadNow(), AAX_SUCCESS);

    auto view = newView();
    ASSERT_EQ (view->Initialize (instance.get()), AAX_SUCCESS);
    ASSERT_EQ (view->CreateViewContents(), AAX_SUCCESS);
    view.reset();
    // Destroying the view alone is not enough while the instance lives.
    EXPECT_NE (bundle.canUnloadNow(), AAX_SUCCESS);

    instance.reset();
    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);

    // A view counts on its own, even without an instance or contents.
    view = newView();
    EXPECT_NE (bundle.canUnloadNow(), AAX_SUCCESS);
    view.reset();
    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);
}
} // namespace
