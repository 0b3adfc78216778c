#include <gtest/gtest.h>

#include "QuorvelAudioProcessor.h"
#include "SavedSettings.h"

#include <climits>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// What a host may hand to setStateInformation besides the plug-in's own blocks: blocks
// cut short, length fields and sizes that lie, text that is not UTF-8, XML that is deep,
// huge or carries a document type. Every block leaves the settings as they were or
// restores all four of them, never some, and never crashes the host.

namespace
{
using Bytes = std::vector<std::uint8_t>;
using quorvel::test::SavedSettings;
using quorvel::test::savedSettingsOf;
using quorvel::test::stateBlock;
using quorvel::test::stateBlockOf;
using quorvel::test::withLengthField;

// What the processor holds before each bad block comes.
const SavedSettings before { "1a2b3c4d", "Before", "/before/project.prj", true };

// A block of the plug-in's own, with something to escape in every text.
const SavedSettings restored { "9f8e7d6c-\"uuid\"", "Studio <A> & B",
                               juce::String::fromUTF8 ("/Proj\xc3\xa9ts/\xe2\x80\x93 caf\xc3\xa9 'x'.prj"), false };

class StateBlock : public testing::Test
{
protected:
    void SetUp() override { restore (stateBlockOf (before)); ASSERT_EQ (savedSettingsOf (processor), before); }

    // The block is copied into a buffer of exactly its size, so that a read past its end
    // meets the end of an allocation (AddressSanitizer reports it).
    void restore (const Bytes& block)
    {
        const auto copy = std::make_unique<std::uint8_t[]> (block.size());
        std::copy (block.begin(), block.end(), copy.get());
        processor.setStateInformation (copy.get(), static_cast<int> (block.size()));
    }

    SavedSettings current() { return savedSettingsOf (processor); }

    QuorvelAudioProcessor processor;
};

TEST_F (StateBlock, CutShortAtAnyByteChangesNothingUnlessOnlyTheLastZeroIsMissing)
{
    const auto block = stateBlockOf (restored);
    ASSERT_GT (block.size(), 9u);

    const auto beforeBlock = stateBlockOf (before);

    for (std::size_t size = 0; size < block.size(); ++size)
    {
        restore (beforeBlock);
        restore (Bytes (block.begin(), block.begin() + static_cast<std::ptrdiff_t> (size)));

        // Without its last byte the block still holds the whole text.
        const auto& expected = size == block.size() - 1 ? restored : before;
        ASSERT_EQ (current(), expected) << "block cut to " << size << " of " << block.size() << " bytes";
    }

    restore (block);
    EXPECT_EQ (current(), restored);
}

// A length field shorter than the text cuts the XML wherever it points: inside the
// element's start tag too, where the framework's parser keeps what it has read so far.
TEST_F (StateBlock, LengthFieldThatCutsTheTextAnywhereChangesNothing)
{
    const auto block = stateBlockOf (restored);
    const auto textLength = static_cast<std::uint32_t> (block.size() - 9);

    for (std::uint32_t length = 1; length < textLength; ++length)
    {
        restore (withLengthField (block, length));
        ASSERT_EQ (current(), before) << "length field " << length << " of " << textLength;
    }
}

struct BadBlockCase
{
    const char* description;
    Bytes block;
    std::optional<int> toldSize = {}; // the size the host claims, when it is not the block's
};

const std::string validText = R"(<?xml version="1.0" encoding="UTF-8"?> <QuorvelSettings version="1" )"
                              R"(connectedServiceName="Other" connectedServiceUUID="77" connectedProjectPath="/p" )"
                              R"(openConnectedProjectAutomatically="0"/>)";

class RejectedBlock : public StateBlock, public testing::WithParamInterface<BadBlockCase>
{
};

TEST_P (RejectedBlock, LeavesEverySettingAsItWas)
{
    const auto& block = GetParam().block;
    const auto copy = std::make_unique<std::uint8_t[]> (block.size());
    std::copy (block.begin(), block.end(), copy.get());

    processor.setStateInformation (copy.get(), GetParam().toldSize.value_or (static_cast<int> (block.size())));
    EXPECT_EQ (current(), before);
}

std::string withPath (const std::string& pathAttributeValue)
{
    return R"(<QuorvelSettings connectedServiceName="N" connectedServiceUUID="U" connectedProjectPath=")"
           + pathAttributeValue + R"(" openConnectedProjectAutomatically="1"/>)";
}

std::string deeplyNested (int depth)
{
    std::string text = "<QuorvelSettings connectedServiceName=\"Deep\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</QuorvelSettings>";
}

std::string manySiblings (int count)
{
    std::string text = R"(<QuorvelSettings connectedServiceName="N" connectedServiceUUID="U" connectedProjectPath="/p">)";
    for (int i = 0; i < count; ++i)
        text += "<child index=\"" + std::to_string (i) + "\"/>";
    return text + "</QuorvelSettings>";
}

INSTANTIATE_TEST_SUITE_P (
    Blocks, RejectedBlock,
    testing::Values (
        BadBlockCase { "SizeMinusOne", stateBlock (validText), -1 },
        BadBlockCase { "SizeMostNegative", stateBlock (validText), INT_MIN },
        BadBlockCase { "SizeEight", stateBlock (validText), 8 },
        BadBlockCase { "OtherMagic", [] { auto b = stateBlock (validText); b[3] = '?'; return b; }() },
        BadBlockCase { "LengthZero", withLengthField (stateBlock (validText), 0) },
        BadBlockCase { "LengthMinusOne", withLengthField (stateBlock (validText), 0xFFFFFFFF) },
        BadBlockCase { "LengthTopBitSet", withLengthField (stateBlock (validText), 0x80000000) },
        BadBlockCase { "FirstTextByteZero", [] { auto b = stateBlock (validText); b[8] = 0; return b; }() },
        BadBlockCase { "OtherRootElement", stateBlock (R"(<OtherPlugin connectedServiceName="x"/>)") },
        BadBlockCase { "TextIsNotXml", stateBlock ("connectedServiceName=x") },
        BadBlockCase { "NoElementAfterTheDeclaration", stateBlock (R"(<?xml version="1.0"?>   )") },
        BadBlockCase { "StartTagWithoutItsEnd", stateBlock (R"(<QuorvelSettings connectedServiceName="x" )") },
        BadBlockCase { "AttributeWithoutItsValue", stateBlock (R"(<QuorvelSettings connectedServiceName=)") },
        BadBlockCase { "TextEndsInACharacterReference", stateBlock (R"(<QuorvelSettings connectedServiceName="&#23)") },
        BadBlockCase { "TextEndsInAnEntity", stateBlock (R"(<QuorvelSettings connectedServiceName="&am)") },
        BadBlockCase { "TextEndsAtAnAmpersand", stateBlock (R"(<QuorvelSettings connectedServiceName='x &)") },
        BadBlockCase { "TextEndsInAHexReference", stateBlock (R"(<QuorvelSettings connectedServiceName="&#x2)") },
        BadBlockCase { "TextEndsInAProcessingInstruction", stateBlock (R"(<QuorvelSettings connectedServiceName="x" <?p )") },
        BadBlockCase { "TextEndsInAComment", stateBlock (R"(<QuorvelSettings connectedServiceName="x" <!-- )") },
        BadBlockCase { "TextEndsInACommentThatHoldsAnAngleBracket", stateBlock (R"(<QuorvelSettings connectedServiceName="x" <!-- >)") },
        BadBlockCase { "TextAfterTheElement", stateBlock (validText + " trailing <text") },
        BadBlockCase { "ChildNeverClosed", stateBlock (R"(<QuorvelSettings connectedServiceName="x"><a>)") },
        BadBlockCase { "ChildMalformed", stateBlock (R"(<QuorvelSettings connectedServiceName="x"><a b></a></QuorvelSettings>)") },
        // Every level costs the framework's recursive parser stack; a host thread has
        // far less of it than this needs.
        BadBlockCase { "NestedAMillionDeep", stateBlock (deeplyNested (1000000)) },
        BadBlockCase { "HundredThousandChildren", stateBlock (manySiblings (100000)) },
        // An entity that expands to itself sends the framework's parser round forever.
        BadBlockCase { "EntityThatExpandsItself",
                       stateBlock (R"(<!DOCTYPE QuorvelSettings [<!ENTITY e "&xe;">]><QuorvelSettings connectedServiceName="&e;"/>)") },
        // Not UTF-8: the framework's parser would step over quotes, or over the end of
        // the text. The plug-in itself writes ASCII.
        BadBlockCase { "InvalidUtf8InAValue", stateBlock (withPath ("/\xff\xfe/\xc0\xaf/\x80")) },
        BadBlockCase { "ValueEndsInHalfACharacter", stateBlock (withPath ("/caf\xc3")) },
        BadBlockCase { "TextEndsInALeadByte", stateBlock ("<QuorvelSettings connectedServiceName=\"\xf4") },
        BadBlockCase { "LastByteOfTheBlockStartsACharacter",
                       [] { auto b = stateBlock (validText); b.back() = 0xE2; return withLengthField (b, 0x7FFFFFFF); }() },
        // The framework's parser loops for ever here.
        BadBlockCase { "ProcessingInstructionInsideTheElement",
                       stateBlock (R"(<QuorvelSettings connectedServiceName="x"><?p?>text</QuorvelSettings>)") },
        // Here it steps over the end of the text.
        BadBlockCase { "TextEndsInAHexReferenceInsideTheElement", stateBlock (R"(<QuorvelSettings connectedServiceName="x">&#x)") },
        BadBlockCase { "EntityNamedLikeMarkup",
                       stateBlock (R"(<QuorvelSettings connectedServiceName="x"><o>&<Q>&#x;</o></QuorvelSettings>)") },
        BadBlockCase { "HexReferenceWithoutItsSemicolon", stateBlock (R"(<QuorvelSettings connectedServiceName="&#x41"/>)") },
        BadBlockCase { "DocumentTypeWithoutEntities",
                       stateBlock (R"(<!DOCTYPE QuorvelSettings><QuorvelSettings connectedServiceName="x"/>)") }),
    [] (const testing::TestParamInfo<BadBlockCase>& p) { return std::string (p.param.description); });

struct GoodBlockCase
{
    const char* description;
    Bytes block;
    SavedSettings expected;
};

class AcceptedBlock : public StateBlock, public testing::WithParamInterface<GoodBlockCase>
{
};

TEST_P (AcceptedBlock, RestoresAllFourSettings)
{
    restore (GetParam().block);
    EXPECT_EQ (current(), GetParam().expected);
}

const SavedSettings fromValidText { "77", "Other", "/p", false };

SavedSettings withDecodedPath (const std::string& utf8)
{
    return { "U", "N", juce::String::fromUTF8 (utf8.c_str()), true };
}

const std::string hugePath = "/" + std::string (4 * 1024 * 1024, 'h');

INSTANTIATE_TEST_SUITE_P (
    Blocks, AcceptedBlock,
    testing::Values (
        GoodBlockCase { "LengthFieldBeyondTheBlock", withLengthField (stateBlock (validText), 0x7FFFFFFF), fromValidText },
        GoodBlockCase { "LengthFieldOneBeyondTheBlock",
                        withLengthField (stateBlock (validText), static_cast<std::uint32_t> (validText.size() + 1)), fromValidText },
        GoodBlockCase { "Utf8InAValue", stateBlock (withPath ("/caf\xc3\xa9/\xf0\x9f\x8e\xb9")),
                        withDecodedPath ("/caf\xc3\xa9/\xf0\x9f\x8e\xb9") },
        GoodBlockCase { "CharacterReferences", stateBlock (withPath ("/caf&#233;/&#x1F3B9;&amp;&lt;&gt;&quot;&apos;")),
                        withDecodedPath ("/caf\xc3\xa9/\xf0\x9f\x8e\xb9&<>\"'") },
        GoodBlockCase { "FourMegabytePath", stateBlock (withPath (hugePath)), withDecodedPath (hugePath) },
        GoodBlockCase { "HundredChildren", stateBlock (manySiblings (100)), { "U", "N", "/p", true } }),
    [] (const testing::TestParamInfo<GoodBlockCase>& p) { return std::string (p.param.description); });

// Children are never read, so a restore takes them at any reasonable depth.
TEST_F (StateBlock, ModeratelyNestedChildrenAreAccepted)
{
    restore (stateBlock (deeplyNested (100)));
    EXPECT_EQ (current(), (SavedSettings { "", "Deep", "", before.option }));
}
} // namespace
