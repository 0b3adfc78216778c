/*
 * Checks the embedded typefaces and images that the look-and-feel carries. The fixture installs a
 * fresh look-and-feel as the framework's default and empties the typeface cache, so each test sees
 * only its own typefaces. Parameter structs name a typeface by pointer-to-member; it is resolved
 * against `lookAndFeel` inside the test body, after SetUp has built it. Name look-ups are compared
 * with the plain `LookAndFeel_V4`. Outlines are checked for the missing-glyph box, and image bytes
 * are decoded for their size, transparent corners and chosen pixels.
 */
#include "EmbeddedResources.h"
#include "LookAndFeelFixture.h"

#include <ostream>
#include <string>

namespace
{
using quorvel::test::LookAndFeelTest;
using Zundo::LookAndFeel_Zundo;

using TypefaceMember = juce::Typeface::Ptr LookAndFeel_Zundo::*;

//==============================================================================
struct LookupCase
{
    const char* description;
    const char* typefaceName;
    int styleFlags;
    // A pointer-to-member lets one static table of cases name a typeface that exists only once
    // SetUp has made the look-and-feel.
    TypefaceMember expected;  // nullptr: the base's answer
};

// googletest finds this overload by argument-dependent lookup and prints only the description for
// a failing case, not the struct's raw bytes.
void PrintTo (const LookupCase& c, std::ostream* os) { *os << c.description; }

class TypefaceLookup : public LookAndFeelTest,
                       public testing::WithParamInterface<LookupCase>
{
};

TEST_P (TypefaceLookup, MatchesOnlyTheExactWholeName)
{
    const auto& c = GetParam();
    const juce::Font font (c.typefaceName, 16.0f, c.styleFlags);

    const auto answer = lookAndFeel->getTypefaceForFont (font);
    // ASSERT rather than EXPECT: the branches below dereference `answer`, so a null must end the
    // test here.
    ASSERT_NE (answer, nullptr);

    // Cases that name a member need the very object the look-and-feel holds, so pointers are
    // compared and the base's answer is never asked for.
    if (c.expected != nullptr)
    {
        EXPECT_EQ (answer, (*lookAndFeel).*c.expected);
        return;
    }

    // A name that is not an exact match must get none of the three embedded faces, whatever the
    // base then gives.
    EXPECT_NE (answer, lookAndFeel->shareTechTypeface);
    EXPECT_NE (answer, lookAndFeel->assistantTypeface);
    EXPECT_NE (answer, lookAndFeel->assistantBoldTypeface);

    // The base makes a new typeface on every call, so compare what it is, not where.
    juce::LookAndFeel_V4 base;
    // This base is never installed as the default, so its answer reflects only its own look-up.
    // For "share-tech", the answer from the look-and-feel under test must carry the same name and
    // style as this one.
    const auto baseAnswer = base.getTypefaceForFont (font);
    EXPECT_EQ (answer->getName(), baseAnswer->getName());
    EXPECT_EQ (answer->getStyle(), baseAnswer->getStyle());
}

// Only exact whole names match. A bold flag with "Assistant" still gives the regular face, because
// the bold face is chosen by its name. Changes of case, a space in place of a hyphen (or the
// reverse), a trailing space and the framework's "<Sans-Serif>" all fall through to the base.
INSTANTIATE_TEST_SUITE_P (
    Names, TypefaceLookup,
    testing::Values (
        LookupCase { "ShareTech", "Share-Tech", juce::Font::plain, &LookAndFeel_Zundo::shareTechTypeface },
        LookupCase { "Assistant", "Assistant", juce::Font::plain, &LookAndFeel_Zundo::assistantTypeface },
        LookupCase { "AssistantWithBoldFlag", "Assistant", juce::Font::bold, &LookAndFeel_Zundo::assistantTypeface },
        LookupCase { "AssistantBold", "Assistant Bold", juce::Font::plain, &LookAndFeel_Zundo::assistantBoldTypeface },
        LookupCase { "AssistantBoldWithBoldFlag", "Assistant Bold", juce::Font::bold, &LookAndFeel_Zundo::assistantBoldTypeface },
        LookupCase { "ShareTechLowerCase", "share-tech", juce::Font::plain, nullptr },
        LookupCase { "ShareTechUpperCase", "SHARE-TECH", juce::Font::plain, nullptr },
        LookupCase { "AssistantLowerCase", "assistant", juce::Font::plain, nullptr },
        LookupCase { "AssistantBoldOtherCase", "Assistant bold", juce::Font::bold, nullptr },
        LookupCase { "ShareTechWithSpace", "Share Tech", juce::Font::plain, nullptr },
        LookupCase { "AssistantBoldWithHyphen", "Assistant-Bold", juce::Font::plain, nullptr },
        LookupCase { "ShareTechTrailingSpace", "Share-Tech ", juce::Font::plain, nullptr },
        LookupCase { "AssistantTrailingSpace", "Assistant ", juce::Font::plain, nullptr },
        LookupCase { "AssistantBoldTrailingSpace", "Assistant Bold ", juce::Font::plain, nullptr },
        LookupCase { "DefaultSansSerif", "<Sans-Serif>", juce::Font::plain, nullptr }),
    [] (const testing::TestParamInfo<LookupCase>& p) { return std::string (p.param.description); });

TEST_F (LookAndFeelTest, FontsMadeByNameGetTheEmbeddedTypefacesThroughTheFramework)
{
    // A Font made by name finds its typeface through the default look-and-feel, so this passes
    // only because SetUp installed it and cleared the cache.
    EXPECT_EQ (juce::Font ("Share-Tech", 12.0f, juce::Font::plain).getTypefacePtr(), lookAndFeel->shareTechTypeface);
    EXPECT_EQ (juce::Font ("Assistant", 12.0f, juce::Font::bold).getTypefacePtr(), lookAndFeel->assistantTypeface);
    EXPECT_EQ (juce::Font ("Assistant Bold", 12.0f, juce::Font::plain).getTypefacePtr(), lookAndFeel->assistantBoldTypeface);
}

//==============================================================================
struct TypefaceCase
{
    const char* description;
    TypefaceMember member;
    const char* name;
    const char* style;
    const char* accentedAndBase;  // pairs: a letter with a mark, then the same letter without
};

void PrintTo (const TypefaceCase& c, std::ostream* os) { *os << c.description; }

class EmbeddedTypeface : public LookAndFeelTest,
                         public testing::WithParamInterface<TypefaceCase>
{
protected:
    // Valid only inside a test body: before SetUp, `lookAndFeel` is empty and the dereference
    // would fail.
    juce::Typeface& typeface() { return *((*lookAndFeel).*GetParam().member); }

    juce::Rectangle<float> glyphBounds (juce::juce_wchar character)
    {
        juce::Path outline;
        // The character code is passed as the glyph number, so a character the face lacks gives
        // the outline of its missing-glyph box, which the next test uses as its reference.
        typeface().getOutlineForGlyph (static_cast<int> (character), outline);
        return outline.getBounds();
    }
};

TEST_P (EmbeddedTypeface, LoadsWithItsFamilyAndStyleNames)
{
    auto& face = typeface();
    EXPECT_EQ (face.getName(), juce::String (GetParam().name));
    EXPECT_EQ (face.getStyle(), juce::String (GetParam().style));
    EXPECT_FALSE (glyphBounds ('A').isEmpty()) << "the face has no outlines";
}

TEST_P (EmbeddedTypeface, DrawsAccentedLatinLettersWithTheirMarks)
{
    // A letter the face lacks is drawn with its missing-glyph box.
    const auto missing = glyphBounds (0x4E00);
    const auto pairs = juce::String::fromUTF8 (GetParam().accentedAndBase);

    // The loop steps through the string two characters at a time, and `i + 1 < length` skips a
    // trailing unpaired character. The ten characters of each table string make five pairs, at i =
    // 0, 2, 4, 6 and 8.
    for (int i = 0; i + 1 < pairs.length(); i += 2)
    {
        const auto accented = glyphBounds (pairs[i]);
        const auto base = glyphBounds (pairs[i + 1]);
        SCOPED_TRACE (pairs.substring (i, i + 2).toStdString());
        EXPECT_NE (accented, missing);
        // A mark above or below the letter must add more than 0.05 to the ink height of the bare
        // letter.
        EXPECT_GT (accented.getHeight(), base.getHeight() + 0.05f) << "no mark above or below";
        // The accented letter's ink must be centred within 0.1 of the bare letter's centre, so its
        // body sits where the bare letter's does.
        EXPECT_NEAR (accented.getCentreX(), base.getCentreX(), 0.1f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Faces, EmbeddedTypeface,
    testing::Values (
        TypefaceCase { "ShareTech", &LookAndFeel_Zundo::shareTechTypeface, "Share-Tech", "Regular", "\u00e9e\u00dcU\u00f1n\u00e7c\u00c5A" },
        TypefaceCase { "Assistant", &LookAndFeel_Zundo::assistantTypeface, "Assistant", "Regular", "\u00e9e\u00dcU\u017ez\u010cC\u0119e" },
        TypefaceCase { "AssistantBold", &LookAndFeel_Zundo::assistantBoldTypeface, "Assistant", "Bold", "\u00e9e\u00dcU\u017ez\u010cC\u0119e" }),
    [] (const testing::TestParamInfo<TypefaceCase>& p) { return std::string (p.param.description); });

TEST_F (LookAndFeelTest, AssistantFacesDrawTheHebrewAlphabetThemselves)
{
    // Assistant is made for Hebrew: its package ships the letters, so the embedded faces
    // draw them rather than an installed font. Outlines asked by character are the
    // face's own, its missing-glyph box for what it lacks.
    for (auto* typeface : { lookAndFeel->assistantTypeface.get(), lookAndFeel->assistantBoldTypeface.get() })
    {
        SCOPED_TRACE (typeface->getStyle().toStdString());
        juce::Path missing;
        typeface->getOutlineForGlyph (0x4E00, missing);

        // U+05D0 to U+05EA are the 27 Hebrew letters from alef to tav, final forms included.
        for (juce::juce_wchar letter = 0x05D0; letter <= 0x05EA; ++letter)
        {
            juce::Path outline;
            typeface->getOutlineForGlyph (static_cast<int> (letter), outline);
            EXPECT_FALSE (outline.isEmpty()) << std::hex << letter;
            EXPECT_NE (outline.getBounds(), missing.getBounds()) << std::hex << letter;
        }
    }
}

TEST_F (LookAndFeelTest, TheBoldFaceIsHeavierThanTheRegularOne)
{
    // Guards against the two Assistant files being swapped or made from the same weight.
    juce::Path regular, bold;
    lookAndFeel->assistantTypeface->getOutlineForGlyph ('l', regular);
    lookAndFeel->assistantBoldTypeface->getOutlineForGlyph ('l', bold);
    // The bold stem of 'l' must be more than 1.3 times as wide as the regular one, so two files of
    // the same weight fail.
    EXPECT_GT (bold.getBounds().getWidth(), regular.getBounds().getWidth() * 1.3f);
}

//==============================================================================
TEST_F (LookAndFeelTest, PopupMenuFontIsTheRegularAssistantFaceAtSixteen)
{
    const auto font = lookAndFeel->getPopupMenuFont();
    EXPECT_EQ (font.getTypefaceName(), "Assistant");
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    // Plain: a bold flag would drop the typeface and leave the font to be found by name,
    // under the key of the headings' bold face.
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
    // Pointer equality shows that the font carries the embedded face itself, not just its name.
    EXPECT_EQ (font.getTypefacePtr(), lookAndFeel->assistantTypeface);

    // It keeps its face whichever look-and-feel is the default.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    EXPECT_EQ (lookAndFeel->getPopupMenuFont().getTypefacePtr(), lookAndFeel->assistantTypeface);
}

TEST_F (LookAndFeelTest, ComboBoxFontIsPlainAssistantAtSixteen)
{
    juce::ComboBox box;
    const auto font = lookAndFeel->getComboBoxFont (box);
    EXPECT_EQ (font.getTypefacePtr(), lookAndFeel->assistantTypeface);
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
}

//==============================================================================
struct ImageCase
{
    const char* description;
    const unsigned char* data;
    int size;
    int width;
    int height;
};

void PrintTo (const ImageCase& c, std::ostream* os) { *os << c.description; }

class EmbeddedImage : public testing::TestWithParam<ImageCase>
{
};

TEST_P (EmbeddedImage, DecodesToItsSizeOnATransparentGround)
{
    const auto& c = GetParam();
    // An invalid image stops the test here, before its size and pixels are read.
    const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), c.width);
    EXPECT_EQ (image.getHeight(), c.height);
    EXPECT_TRUE (image.hasAlphaChannel());
    // The top-left and bottom-right corners must be fully transparent, which rules out an opaque
    // background filled in at decode time.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (c.width - 1, c.height - 1).getAlpha(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Images, EmbeddedImage,
    testing::Values (
        ImageCase { "MakerLogo", Zundo::temp1, Zundo::temp1Size, 86, 64 },
        ImageCase { "Wordmark", Zundo::temp3, Zundo::temp3Size, 292, 32 },
        ImageCase { "ClearIcon", Zundo::temp6, Zundo::temp6Size, 32, 32 }),
    [] (const testing::TestParamInfo<ImageCase>& p) { return std::string (p.param.description); });

// This is a plain TEST with no fixture, because decoding an image does not need the look-and-feel.
TEST (EmbeddedImage, ClearIconIsAGreyRingWithADiagonalCross)
{
    using quorvel::test::argb;
    using quorvel::test::pixelAt;
    const auto icon = juce::ImageCache::getFromMemory (Zundo::temp6, Zundo::temp6Size);
    ASSERT_TRUE (icon.isValid());

    // The points lie on a 32 × 32 grid: the ring near the top and right edges, the crossing at the
    // centre, and the upper arms at (11, 11) and (20, 11). Colours are compared as ARGB text so
    // that a mismatch prints in hexadecimal.
    EXPECT_EQ (pixelAt (icon, 15, 2), argb (0xFF808080u)) << "ring, top";
    EXPECT_EQ (pixelAt (icon, 29, 16), argb (0xFF808080u)) << "ring, right";
    EXPECT_EQ (pixelAt (icon, 15, 15), argb (0xFF808080u)) << "crossing";
    EXPECT_EQ (pixelAt (icon, 11, 11), argb (0xFF808080u)) << "arm, top left";
    EXPECT_EQ (pixelAt (icon, 20, 11), argb (0xFF808080u)) << "arm, top right";
    // These two points, between the ring and the cross, must stay transparent, so a filled disc
    // would fail.
    EXPECT_EQ (icon.getPixelAt (15, 7).getAlpha(), 0) << "between ring and cross";
    EXPECT_EQ (icon.getPixelAt (7, 15).getAlpha(), 0) << "between ring and cross";
}
} // namespace
