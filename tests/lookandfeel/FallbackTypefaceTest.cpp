#include "EmbeddedResources.h"
#include "GlyphDrawing.h"
#include "LookAndFeelFixture.h"

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

// Letters the embedded faces lack, drawn with installed fonts: where they stand in a
// text, and what the typeface keeps of them.

namespace
{
using quorvel::test::LookAndFeelTest;
using Zundo::LookAndFeel_Zundo;
using quorvel::test::distinctName;
using quorvel::test::drawAsTheFrameworkDoes;
using quorvel::test::heapInUse;

using TypefaceMember = juce::Typeface::Ptr LookAndFeel_Zundo::*;

const juce::String ideograph = juce::String::fromUTF8 ("\xe5\xa4\x9c");  // U+591C, which no embedded face has

/** No installed font has it, so it is always drawn as the missing-glyph box. */
constexpr juce::juce_wchar characterNoFontHas = 0x10FFFD;

struct Layout
{
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
};

Layout layOut (juce::Typeface& typeface, const juce::String& text)
{
    Layout layout;
    typeface.getGlyphPositions (text, layout.glyphs, layout.xOffsets);
    return layout;
}

juce::Rectangle<float> inkOf (juce::Typeface& typeface, int glyph)
{
    juce::Path outline;
    typeface.getOutlineForGlyph (glyph, outline);
    return outline.getBounds();
}

//==============================================================================
struct FaceCase
{
    const char* description;
    TypefaceMember member;
    const unsigned char* data;  // the same font, for the face alone
    int size;
    float em;  // in the framework's units, where the face's ascent plus descent is 1
};

void PrintTo (const FaceCase& c, std::ostream* os) { *os << c.description; }

class FallbackLayout : public LookAndFeelTest,
                       public testing::WithParamInterface<FaceCase>
{
};

TEST_P (FallbackLayout, ALetterFromAnInstalledFontStandsBetweenTheFacesOwnAtItsAdvance)
{
    auto& typeface = *((*lookAndFeel).*GetParam().member);
    const auto bare = juce::Typeface::createSystemTypefaceFor (GetParam().data, static_cast<size_t> (GetParam().size));
    const auto text = "A" + ideograph + "B";

    const auto layout = layOut (typeface, text);
    ASSERT_EQ (layout.glyphs.size(), 3);
    ASSERT_EQ (layout.xOffsets.size(), 4);
    const auto& x = layout.xOffsets;

    // The face's letters on either side keep the numbers and advances the face alone
    // gives them, also the one after the installed font's letter.
    const auto a = layOut (*bare, "A");
    const auto b = layOut (*bare, "B");
    EXPECT_EQ (layout.glyphs[0], a.glyphs[0]);
    EXPECT_EQ (layout.glyphs[2], b.glyphs[0]);
    EXPECT_FLOAT_EQ (x[0], 0.0f);
    EXPECT_FLOAT_EQ (x[1], a.xOffsets[1]);
    EXPECT_FLOAT_EQ (x[3] - x[2], b.xOffsets[1]);

    // The ideograph is numbered above every character code, moves the pen as it does
    // alone, and is a letter in its advance rather than a box or a blank.
    const auto advance = x[2] - x[1];
    EXPECT_GT (layout.glyphs[1], 0x10FFFF);
    EXPECT_FLOAT_EQ (advance, typeface.getStringWidth (ideograph));

    // It is set at the size of the letters around it: an ideograph fills the em square,
    // so it moves the pen by one em of the face, and its ink takes up most of that
    // square's height without rising past it.
    const auto em = GetParam().em;
    EXPECT_GT (advance, 0.9f * em) << "advance in ems: " << advance / em;
    EXPECT_LT (advance, 1.1f * em) << "advance in ems: " << advance / em;

    const auto ink = inkOf (typeface, layout.glyphs[1]);
    const auto box = inkOf (typeface, layOut (typeface, juce::String::charToString (characterNoFontHas)).glyphs[0]);
    ASSERT_FALSE (box.isEmpty()) << "the missing-glyph box is not drawn";
    EXPECT_NE (ink, box);
    EXPECT_GT (ink.getWidth(), advance * 0.6f) << ink.toString() << " in an advance of " << advance;
    EXPECT_GT (ink.getHeight(), typeface.getAscent() * 0.6f) << ink.toString();
    EXPECT_GT (ink.getHeight(), 0.7f * em) << "ink height in ems: " << ink.getHeight() / em;
    EXPECT_LE (ink.getHeight(), em) << "ink height in ems: " << ink.getHeight() / em;
    EXPECT_GE (ink.getX(), 0.0f);
    EXPECT_LE (ink.getRight(), advance);

    EXPECT_FLOAT_EQ (typeface.getStringWidth (text), x.getLast());
    EXPECT_FLOAT_EQ (x.getLast(), a.xOffsets[1] + advance + b.xOffsets[1]);
}

// Each face's em as its font file states it: 1000 units, against an ascent and a descent
// of 885 and 242 units in Share Tech, 1021 and 287 in both weights of Assistant.
INSTANTIATE_TEST_SUITE_P (
    Faces, FallbackLayout,
    testing::Values (
        FaceCase { "ShareTech", &LookAndFeel_Zundo::shareTechTypeface, Zundo::temp4, Zundo::temp4Size, 1000.0f / (885 + 242) },
        FaceCase { "Assistant", &LookAndFeel_Zundo::assistantTypeface, Zundo::temp2, Zundo::temp2Size, 1000.0f / (1021 + 287) },
        FaceCase { "AssistantBold", &LookAndFeel_Zundo::assistantBoldTypeface, Zundo::temp5, Zundo::temp5Size,
                   1000.0f / (1021 + 287) }),
    [] (const testing::TestParamInfo<FaceCase>& p) { return std::string (p.param.description); });

//==============================================================================
struct CharactersCase
{
    const char* description;
    juce::juce_wchar first;   // of 20,000 in a row
    juce::juce_wchar warmUp;  // of ten others alike, drawn before
};

void PrintTo (const CharactersCase& c, std::ostream* os) { *os << c.description; }

class FallbackMemory : public LookAndFeelTest,
                       public testing::WithParamInterface<CharactersCase>
{
};

TEST_P (FallbackMemory, TwentyThousandDistinctCharactersLeaveTheHeapWithinAFixedBound)
{
    // Peers' names and project paths may hold any characters. Kept for each character
    // drawn, these took over 10 MB.
    constexpr int characters = 20000, nameLength = 10;
    constexpr size_t bound = 256 * 1024;
    auto& typeface = *lookAndFeel->assistantTypeface;

    // What the first such name costs once: ranking and opening the installed fonts.
    drawAsTheFrameworkDoes (typeface, distinctName (GetParam().warmUp, nameLength));
    const auto before = heapInUse();

    for (int i = 0; i < characters; i += nameLength)
        drawAsTheFrameworkDoes (typeface, distinctName (GetParam().first + static_cast<juce::juce_wchar> (i), nameLength));

    const auto after = heapInUse();
    EXPECT_LT (after, before + bound) << "grew by " << (after - before) / 1024 << " kB";

    // Characters drawn long ago are found in their installed font again.
    const auto ink = inkOf (typeface, layOut (typeface, ideograph).glyphs[0]);
    EXPECT_NE (ink, inkOf (typeface, layOut (typeface, juce::String::charToString (characterNoFontHas)).glyphs[0]));
}

INSTANTIATE_TEST_SUITE_P (
    Characters, FallbackMemory,
    testing::Values (
        CharactersCase { "ChineseThatAnInstalledFontHas", 0x4E00, 0xAC00 },
        CharactersCase { "PrivateUseThatNoFontHas", 0xF0000, 0xFF000 }),
    [] (const testing::TestParamInfo<CharactersCase>& p) { return std::string (p.param.description); });

TEST_F (LookAndFeelTest, TwoThreadsDrawingTheSameInstalledFontsLettersAtOnceSeeTheSameLayout)
{
    // Text is laid out on whichever thread paints, and glyphs made under the glyph
    // cache's lock alone. Both threads draw more characters than the typeface
    // remembers, so that each forgets and finds again what the other is using.
    auto& typeface = *lookAndFeel->assistantTypeface;
    const auto name = distinctName (0x4E00, 10);
    const auto expected = layOut (typeface, name).xOffsets;
    std::atomic<int> differences { 0 };

    const auto draw = [&]
    {
        for (int i = 0; i < 2000; i += 10)
        {
            drawAsTheFrameworkDoes (typeface, distinctName (0x4E00 + static_cast<juce::juce_wchar> (i), 10));
            if (layOut (typeface, name).xOffsets != expected)
                ++differences;
        }
    };
    std::thread other (draw);
    draw();
    other.join();

    EXPECT_EQ (differences.load(), 0);
}
} // namespace
