#include "EditorFixture.h"
#include "InspectionImage.h"

#include <ostream>
#include <string>

// The letters the window draws: each text in one face whatever was drawn before it, the
// destination list in its own processor's face, and names in any script with their
// letters rather than empty boxes. Drawn on images, which need no display.

namespace
{
using quorvel::test::EditorTest;

std::string argb (juce::Colour colour)
{
    return juce::String::toHexString (colour.getARGB()).paddedLeft ('0', 8).toUpperCase().toStdString();
}

testing::AssertionResult sameArea (const juce::Image& actual, const juce::Image& reference, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (actual.getPixelAt (x, y) != reference.getPixelAt (x, y))
                return testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                   << argb (actual.getPixelAt (x, y)) << " instead of "
                                                   << argb (reference.getPixelAt (x, y));
    return testing::AssertionSuccess();
}

testing::AssertionResult sameImage (const juce::Image& actual, const juce::Image& reference)
{
    if (actual.getBounds() != reference.getBounds())
        return testing::AssertionFailure() << "sizes differ";
    return sameArea (actual, reference, actual.getBounds());
}

/** Whether anything is drawn in the area over what its top left pixel shows. */
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto ground = image.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != ground)
                return true;
    return false;
}

bool hasInk (const juce::Image& image) { return hasInk (image, image.getBounds()); }

std::string codePoint (juce::juce_wchar c)
{
    return "U+" + juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 4).toUpperCase().toStdString();
}

/** No installed font has it, so it is always drawn as the missing-glyph box. */
constexpr juce::juce_wchar characterNoFontHas = 0x10FFFD;

/** One item of the destination list as the open drop-down draws it: the combo box's
    look-and-feel, the item as high as the box's text and as wide as the box. */
juce::Image listItem (juce::ComboBox& box, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, box.getWidth(), 27, true);
    juce::Graphics g (image);
    auto& lookAndFeel = box.getLookAndFeel();
    lookAndFeel.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
    lookAndFeel.drawPopupMenuItem (g, image.getBounds(), false, true, false, false, false, text, {}, nullptr, nullptr);
    return image;
}

class EditorFonts : public EditorTest
{
protected:
    void SetUp() override { openEditor(); }

    juce::Image window() { return editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f); }

    juce::Image label (const juce::String& text)
    {
        auto& l = editor().connectedProjectLabel;
        l.setText (text, juce::dontSendNotification);
        return l.createComponentSnapshot (l.getLocalBounds(), true, 1.0f);
    }

    // Shares letters and digits with "Destination", "Project" and "v1.1".
    const juce::String item { "Demo Studio (127.0.0.1)" };
};

TEST_F (EditorFonts, AListItemAndTheHeadingsDrawTheSameWhicheverComesFirst)
{
    // Each order starts from empty font caches, as a fresh process would.
    juce::Typeface::clearTypefaceCache();
    const auto itemFirst = listItem (editor().destinationComboBox, item);
    const auto windowAfterItem = window();

    juce::Typeface::clearTypefaceCache();
    const auto windowFirst = window();
    const auto itemAfterWindow = listItem (editor().destinationComboBox, item);

    EXPECT_TRUE (sameImage (itemAfterWindow, itemFirst)) << "the list item";
    EXPECT_TRUE (sameArea (windowAfterItem, windowFirst, { 20, 80, 120, 29 })) << "\"Destination\"";
    EXPECT_TRUE (sameArea (windowAfterItem, windowFirst, { 20, 145, 150, 26 })) << "\"Project\"";
    EXPECT_TRUE (sameArea (windowAfterItem, windowFirst, { 175, 22, 80, 25 })) << "\"v1.1\"";
    EXPECT_TRUE (hasInk (itemFirst));

    // Areas that are alike because both are empty would prove nothing.
    EXPECT_FALSE (sameImage (itemFirst, listItem (editor().destinationComboBox, {}))) << "the list item has no text";
    EXPECT_TRUE (hasInk (windowFirst, { 20, 80, 120, 29 })) << "\"Destination\"";
    EXPECT_TRUE (hasInk (windowFirst, { 20, 145, 150, 26 })) << "\"Project\"";
    EXPECT_TRUE (hasInk (windowFirst, { 175, 22, 80, 25 })) << "\"v1.1\"";
}

TEST_F (EditorFonts, TheListKeepsItsProcessorsFaceAfterTheInstanceMadeLaterHasGone)
{
    juce::Typeface::clearTypefaceCache();
    const auto before = listItem (editor().destinationComboBox, item);

    {
        // Made last, so its look-and-feel is the default until it goes; then the
        // framework's own is.
        QuorvelAudioProcessor later;
        quorvel::test::HostedEditor laterEditor (later);
    }
    ASSERT_EQ (dynamic_cast<Zundo::LookAndFeel_Zundo*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    juce::Typeface::clearTypefaceCache();
    EXPECT_TRUE (sameImage (listItem (editor().destinationComboBox, item), before));
}

//==============================================================================
struct ScriptCase
{
    const char* language;
    const char* name;  // UTF-8
};

void PrintTo (const ScriptCase& c, std::ostream* os) { *os << c.language; }

class NameInAnyScript : public EditorFonts,
                        public testing::WithParamInterface<ScriptCase>
{
};

TEST_P (NameInAnyScript, ShowsEveryLetterInTheProjectLabelAndTheList)
{
    const auto name = juce::String::fromUTF8 (GetParam().name);
    auto& box = editor().destinationComboBox;

    const auto boxInLabel = label (juce::String::charToString (characterNoFontHas));
    const auto boxInList = listItem (box, juce::String::charToString (characterNoFontHas));
    ASSERT_TRUE (hasInk (boxInLabel)) << "the missing-glyph box is not drawn";
    const auto blankLabel = label ({});
    const auto blankItem = listItem (box, {});

    // Each letter alone, where the box would be drawn in the same place, and where
    // nothing would be for a letter that draws blank.
    for (auto t = name.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto c = *t;
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        const auto letter = juce::String::charToString (c);
        const auto inLabel = label (letter);
        const auto inList = listItem (box, letter);
        EXPECT_FALSE (sameImage (inLabel, boxInLabel)) << codePoint (c) << " is a box in the label";
        EXPECT_FALSE (sameImage (inList, boxInList)) << codePoint (c) << " is a box in the list";
        EXPECT_FALSE (sameImage (inLabel, blankLabel)) << codePoint (c) << " is blank in the label";
        EXPECT_FALSE (sameImage (inList, blankItem)) << codePoint (c) << " is blank in the list";
    }

    juce::Image picture (juce::Image::ARGB, 257, 60, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xFF0A0A0Bu));
        g.drawImageAt (label (name), 0, 0);
        g.drawImageAt (listItem (box, name + " (10.0.0.7)"), 0, 30);
    }
    EXPECT_TRUE (quorvel::test::saveForInspection (picture, "name-" + juce::String (GetParam().language) + ".png"));
}

INSTANTIATE_TEST_SUITE_P (
    Languages, NameInAnyScript,
    testing::Values (
        ScriptCase { "Polish", "\xc5\xb9r\xc3\xb3""d\xc5\x82o \xc5\xbc\xc3\xb3\xc5\x82""\xc4\x87 \xc5\x82\xc4\x85ka.ptx" },
        ScriptCase { "Czech", "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88 \xc3\xbap\xc4\x9bl.ptx" },
        ScriptCase { "Turkish", "\xc5\x9e""ark\xc4\xb1 \xc4\xb0zmir da\xc4\x9f""da \xc3\xbc\xc3\xa7 g\xc3\xb6l.ptx" },
        ScriptCase { "Hebrew", "\xd7\xa9\xd7\x99\xd7\xa8 \xd7\xa2\xd7\xa8\xd7\xa9.ptx" },
        ScriptCase { "Greek", "\xce\x92\xcf\x81\xce\xb1\xce\xb4\xce\xb9\xce\xbd\xce\xae \xce\xb7\xcf\x87\xce\xbf\xce\xb3\xcf\x81\xce\xac\xcf\x86\xce\xb7\xcf\x83\xce\xb7.ptx" },
        ScriptCase { "Cyrillic", "\xd0\x92\xd0\xb5\xd1\x87\xd0\xb5\xd1\x80\xd0\xbd\xd1\x8f\xd1\x8f \xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.ptx" },
        ScriptCase { "CJK", "\xe5\xa4\x9c\xe3\x81\xae\xe9\x8c\xb2\xe9\x9f\xb3 \xe6\xb7\xb7\xe9\x9f\xb3 \xed\x95\x9c\xea\xb5\xad.ptx" }),
    [] (const testing::TestParamInfo<ScriptCase>& p) { return std::string (p.param.language); });

TEST_F (EditorFonts, AMixedNameKeepsTheEmbeddedFaceForTheLettersItHas)
{
    // "Session" alone is all the embedded face's; a Chinese word after it must not move
    // the whole name to an installed font.
    const auto latin = label ("Session");
    const auto mixed = label (juce::String::fromUTF8 ("Session \xe5\xa4\x9c\xe6\x9b\xb2"));

    const auto& l = editor().connectedProjectLabel;
    const auto sessionEnd = l.getBorderSize().getLeft() + l.getFont().getStringWidth ("Session");
    EXPECT_TRUE (sameArea (mixed, latin, { 0, 0, sessionEnd, latin.getHeight() }));
    EXPECT_FALSE (sameImage (mixed, latin)) << "the Chinese letters are not drawn";
}
} // namespace
