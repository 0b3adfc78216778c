/*
 * Renders combo boxes and tooltips with the fixture's look-and-feel into images and checks chosen
 * pixels. For the combo box it checks the rounded body, one-pixel rim and two arrows, the
 * borderless variant chosen by exact component ID, and colours set on a box. For the tooltip it
 * checks the flat fill, centred text, bold 13-point text, wrapping, and letters in several
 * scripts. snapshot renders at scale 1, so the fixed pixel coordinates below are component
 * coordinates. The last test also writes a sample PNG for people to look at.
 */
#include "EmbeddedResources.h"
#include "LookAndFeelFixture.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace
{
using quorvel::test::argb;
using quorvel::test::LookAndFeelTest;
using quorvel::test::pixelAt;
using Zundo::LookAndFeel_Zundo;

// These three values also appear in the colour table, so the drawing must take its colours through
// the table.
constexpr juce::uint32 body = 0xFF53535C;
constexpr juce::uint32 rim = 0xFF131314;
constexpr juce::uint32 arrow = 0xFF959595;

juce::Image snapshot (juce::Component& component)
{
    // Scale 1 gives one image pixel per component unit; the coordinates in every test here depend
    // on it.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

::testing::AssertionResult sameImage (const juce::Image& a, const juce::Image& b)
{
    // Reports the first differing pixel in row-major order, so a failure shows where and with
    // which two values.
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                     << argb (a.getPixelAt (x, y)) << " vs " << argb (b.getPixelAt (x, y));
    return ::testing::AssertionSuccess();
}

/** For pixels on an anti-aliased edge, which the rasteriser may leave a step short. */
::testing::AssertionResult closeTo (juce::Colour actual, juce::uint32 expected, int tolerance = 2)
{
    // Each channel is compared on its own and the largest gap decides: 0xFF51535C against
    // 0xFF53535C is 2 off in red and passes at the default tolerance.
    const juce::Colour e (expected);
    const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - static_cast<int> (b)); };
    if (std::max ({ off (actual.getAlpha(), e.getAlpha()), off (actual.getRed(), e.getRed()),
                    off (actual.getGreen(), e.getGreen()), off (actual.getBlue(), e.getBlue()) }) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << argb (actual) << " is not close to " << argb (expected);
}

/** A combo box the size of the editor's destination box. */
struct EditorComboBox : juce::ComboBox
{
    // At 257 by 29, the body covers rows 0 to 27 and the rim is row 28, as the tests below expect.
    EditorComboBox() { setSize (257, 29); }
};

juce::Label& textBoxOf (juce::ComboBox& box)
{
    // Returns the first Label among the box's children, which is where the combo box keeps its
    // text.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    // An exception here ends the calling test with a failure instead of touching a missing label.
    throw std::runtime_error ("the combo box has no text box");
}

//==============================================================================
TEST_F (LookAndFeelTest, ComboBoxHasARoundedBodyOverAOnePixelRimAndTwoArrows)
{
    EditorComboBox box;
    const auto image = snapshot (box);

    // Column 128 is mid-width, clear of the arrows and the rounded corners.
    EXPECT_EQ (pixelAt (image, 128, 0), argb (body)) << "body reaches the top row";
    EXPECT_EQ (pixelAt (image, 128, 27), argb (body)) << "body ends at y 28";
    EXPECT_EQ (pixelAt (image, 128, 28), argb (rim)) << "rim under the body";
    // The side columns are anti-aliased, hence closeTo instead of an exact match.
    EXPECT_TRUE (closeTo (image.getPixelAt (0, 14), body)) << "left edge";
    EXPECT_TRUE (closeTo (image.getPixelAt (256, 14), body)) << "right edge";

    for (const auto corner : { juce::Point<int> (0, 0), { 256, 0 }, { 0, 28 }, { 256, 28 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << "rounded corner " << corner.toString();

    // Upper triangle (244, 12.5) (250, 12.5) (247, 8.5); lower (244, 16.5) (250, 16.5) (247, 20.5).
    for (const auto inside : { juce::Point<int> (246, 11), { 247, 11 }, { 246, 17 }, { 247, 17 } })
        EXPECT_EQ (pixelAt (image, inside.x, inside.y), argb (arrow)) << "arrow " << inside.toString();

    // These points lie just outside the triangles: above the upper one, in the gap at y 14, below
    // the lower one, and left and right of them.
    for (const auto outside : { juce::Point<int> (247, 7), { 247, 14 }, { 247, 21 }, { 242, 12 }, { 251, 17 } })
        EXPECT_EQ (pixelAt (image, outside.x, outside.y), argb (body)) << "beside the arrows " << outside.toString();
}

TEST_F (LookAndFeelTest, ComboBoxTextBoxSitsInsideTheBodyInPlainAssistant)
{
    EditorComboBox box;
    auto& label = textBoxOf (box);

    // The label spans x 3 to 230 and rows 1 to 27, so it stays inside the body, off the arrows at
    // the right and above the rim row.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (3, 1, 227, 27));
    // Compares typeface pointers, so the label must use the very typeface object the look-and-feel
    // holds.
    EXPECT_EQ (label.getFont().getTypefacePtr(), lookAndFeel->assistantTypeface);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 16.0f);
    EXPECT_EQ (label.getFont().getStyleFlags(), juce::Font::plain);
    EXPECT_EQ (argb (label.findColour (juce::Label::textColourId)), argb (0xFFD4D4D6u));
    EXPECT_EQ (argb (label.findColour (juce::Label::outlineColourId)), argb (juce::Colours::transparentWhite));
    EXPECT_EQ (argb (label.findColour (juce::Label::outlineWhenEditingColourId)), argb (juce::Colours::transparentWhite));
    EXPECT_TRUE (label.getName().isEmpty());
}

TEST_F (LookAndFeelTest, NoBorderComboBoxIsAFlatRectangleBelowItsTopRow)
{
    EditorComboBox box;
    box.setComponentID ("NoBorderComboBox");
    const auto image = snapshot (box);

    // Without the border, the whole top row stays transparent, and the body starts at row 1 with
    // square corners.
    for (int x = 0; x < image.getWidth(); ++x)
        ASSERT_EQ (image.getPixelAt (x, 0).getAlpha(), 0) << "top row at x " << x;

    for (const auto corner : { juce::Point<int> (0, 1), { 256, 1 }, { 0, 28 }, { 256, 28 } })
        EXPECT_EQ (pixelAt (image, corner.x, corner.y), argb (body)) << "square corner " << corner.toString();

    // Row 28 is body here, where the bordered box has its rim.
    EXPECT_EQ (pixelAt (image, 128, 28), argb (body)) << "no rim";
    EXPECT_EQ (pixelAt (image, 246, 11), argb (arrow));
    EXPECT_EQ (pixelAt (image, 246, 17), argb (arrow));
}

TEST_F (LookAndFeelTest, ComboBoxIdsDifferingFromNoBorderKeepTheBorder)
{
    // Only the exact ID switches the style: a change of case, a trailing space or a shorter prefix
    // each keep the rim and the transparent rounded corner.
    for (const auto* id : { "noborderComboBox", "NoBorderComboBox ", "NoBorder" })
    {
        EditorComboBox box;
        box.setComponentID (id);
        const auto image = snapshot (box);
        EXPECT_EQ (pixelAt (image, 128, 28), argb (rim)) << '"' << id << '"';
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << '"' << id << '"';
    }
}

TEST_F (LookAndFeelTest, ComboBoxArrowsFollowTheBoxSize)
{
    // The arrows keep 10 pixels from the right edge whatever the width: 150 − 10 = 140 here, and
    // 257 − 10 = 247 in the editor-sized box.
    juce::ComboBox box;
    box.setSize (150, 40);
    const auto image = snapshot (box);

    // Centre 20: upper triangle (137, 18) (143, 18) (140, 14); lower (137, 22) (143, 22) (140, 26).
    EXPECT_EQ (pixelAt (image, 139, 16), argb (arrow));
    EXPECT_EQ (pixelAt (image, 139, 23), argb (arrow));
    // Row 20 is the box's centre, which falls in the gap between the two arrows.
    EXPECT_EQ (pixelAt (image, 139, 20), argb (body));
    EXPECT_EQ (pixelAt (image, 75, 38), argb (body));
    // With a height of 40 the body ends at row 38 and the rim moves to row 39.
    EXPECT_EQ (pixelAt (image, 75, 39), argb (rim));
}

TEST_F (LookAndFeelTest, PressedOrDisabledComboBoxLooksTheSame)
{
    EditorComboBox box;
    const auto normal = snapshot (box);

    juce::Image pressed (juce::Image::ARGB, 257, 29, true);
    {
        juce::Graphics g (pressed);
        // The call passes width, height, the pressed flag and a button rectangle; drawn pressed
        // with one rectangle and unpressed with a 1-by-1 one, the two images must match, so
        // neither the flag nor the rectangle may change the drawing.
        lookAndFeel->drawComboBox (g, 257, 29, true, 200, 3, 57, 20, box);
    }
    juce::Image drawnDirectly (juce::Image::ARGB, 257, 29, true);
    {
        juce::Graphics g (drawnDirectly);
        lookAndFeel->drawComboBox (g, 257, 29, false, 0, 0, 1, 1, box);
    }
    EXPECT_TRUE (sameImage (pressed, drawnDirectly));
    EXPECT_TRUE (sameImage (pressed, normal));

    // A disabled box must not be dimmed either.
    box.setEnabled (false);
    EXPECT_TRUE (sameImage (snapshot (box), normal));
}

//==============================================================================
struct BoxColourCase
{
    // The colour identifier to override and a pixel where that colour shows.
    const char* description;
    int colourId;
    int x;
    int y;
};

void PrintTo (const BoxColourCase& c, std::ostream* os) { *os << c.description; }

class ComboBoxColour : public LookAndFeelTest,
                       public testing::WithParamInterface<BoxColourCase>
{
};

TEST_P (ComboBoxColour, SetOnTheBoxWinsOverTheTable)
{
    const auto& c = GetParam();
    EditorComboBox box;
    // A colour set on the box itself must take precedence over the table's.
    box.setColour (c.colourId, juce::Colour (0xFF10C040));
    EXPECT_EQ (pixelAt (snapshot (box), c.x, c.y), argb (0xFF10C040u));

    // A second, untouched box shows that setting the colour did not change anything shared.
    EditorComboBox other;
    EXPECT_NE (pixelAt (snapshot (other), c.x, c.y), argb (0xFF10C040u)) << "leaked into the table";
}

INSTANTIATE_TEST_SUITE_P (
    Colours, ComboBoxColour,
    testing::Values (
        BoxColourCase { "Background", juce::ComboBox::backgroundColourId, 128, 0 },
        BoxColourCase { "Outline", juce::ComboBox::outlineColourId, 128, 28 },
        BoxColourCase { "Arrow", juce::ComboBox::arrowColourId, 246, 11 }),
    [] (const testing::TestParamInfo<BoxColourCase>& p) { return std::string (p.param.description); });

//==============================================================================
/** A tooltip shown inside a parent component, sized by the base look-and-feel, so that
    no window on a display is needed. */
class TooltipDrawing : public LookAndFeelTest
{
protected:
    // The parent's size gives the tooltip room to place itself; the 0 passed to TooltipWindow is
    // its delay before a tip appears.
    void SetUp() override
    {
        LookAndFeelTest::SetUp();
        parent.setSize (800, 300);
        tooltip = std::make_unique<juce::TooltipWindow> (&parent, 0);
    }

    void TearDown() override
    {
        tooltip.reset();
        LookAndFeelTest::TearDown();
    }

    juce::Image show (const juce::String& text)
    {
        // The tip is placed inside the parent at (100, 100), and the snapshot takes the tooltip
        // component alone.
        tooltip->displayTip ({ 100, 100 }, text);
        return snapshot (*tooltip);
    }

    juce::Colour background() const { return lookAndFeel->findColour (juce::TooltipWindow::backgroundColourId); }

    /** Bounds of every pixel that is not the background. */
    juce::Rectangle<int> inkBounds (const juce::Image& image) const
    {
        // Any pixel that differs from the background counts as ink, anti-aliased edges included.
        // An empty rectangle seeds the union, so an all-background image returns empty.
        juce::Rectangle<int> ink;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != background())
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        return ink;
    }

    /** Row ranges holding ink, one per line of text, and each range's ink width. */
    std::vector<juce::Rectangle<int>> inkLines (const juce::Image& image) const
    {
        // Scans row by row: consecutive inked rows form one line and an empty row closes it. Ink
        // in rows 5 to 14 and 18 to 27 gives two lines, so wrapped lines are told apart only if a
        // blank row lies between them.
        std::vector<juce::Rectangle<int>> lines;
        bool inLine = false;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            // A one-row clip reports its ink at y 0, hence the withY that puts it back in the row.
            const auto row = inkBounds (image.getClippedImage ({ 0, y, image.getWidth(), 1 }));
            if (row.isEmpty())
            {
                inLine = false;
                continue;
            }
            const auto rowInk = row.withY (y);
            if (! inLine)
                lines.push_back (rowInk);
            else
                lines.back() = lines.back().getUnion (rowInk);
            inLine = true;
        }
        return lines;
    }

    juce::Component parent;
    std::unique_ptr<juce::TooltipWindow> tooltip;
};

TEST_F (TooltipDrawing, FillsItsWholeAreaWithSquareCornersAndNoOutline)
{
    const auto image = show ("Connect to the selected destination");
    ASSERT_GT (image.getWidth(), 20);
    ASSERT_GT (image.getHeight(), 10);

    const auto w = image.getWidth();
    const auto h = image.getHeight();
    // Every edge pixel being background rules out both an outline and rounded corners.
    for (int x = 0; x < w; ++x)
    {
        ASSERT_EQ (pixelAt (image, x, 0), argb (background())) << "top edge at x " << x;
        ASSERT_EQ (pixelAt (image, x, h - 1), argb (background())) << "bottom edge at x " << x;
    }
    for (int y = 0; y < h; ++y)
    {
        ASSERT_EQ (pixelAt (image, 0, y), argb (background())) << "left edge at y " << y;
        ASSERT_EQ (pixelAt (image, w - 1, y), argb (background())) << "right edge at y " << y;
    }
}

TEST_F (TooltipDrawing, CentresItsTextInTheTextColour)
{
    const auto image = show ("Load the connected project");
    const auto ink = inkBounds (image);
    ASSERT_FALSE (ink.isEmpty()) << "no text drawn";

    // The ink's centre must sit within 1 pixel of the image centre across and within 3 pixels up
    // and down.
    EXPECT_NEAR (ink.getCentreX(), image.getWidth() / 2, 1);
    EXPECT_NEAR (ink.getCentreY(), image.getHeight() / 2, 3);

    const auto textColour = lookAndFeel->findColour (juce::TooltipWindow::textColourId);
    bool textColourFound = false;
    // Stops at the first pixel exactly in the text colour. Anti-aliased pixels are blends, so this
    // needs at least one fully covered pixel.
    for (int y = ink.getY(); y < ink.getBottom() && ! textColourFound; ++y)
        for (int x = ink.getX(); x < ink.getRight() && ! textColourFound; ++x)
            textColourFound = image.getPixelAt (x, y) == textColour;
    EXPECT_TRUE (textColourFound) << "no pixel in " << argb (textColour);
}

TEST_F (TooltipDrawing, TextIsBoldThirteen)
{
    const juce::String text ("Load the connected project");
    const auto image = show (text);

    // The same text drawn plain and bold at 13, centred in the same area: the tooltip's
    // ink must match the bold one's in weight and size.
    const auto inkOf = [&] (const juce::Font& font)
    {
        // The reference has the tooltip image's size, background and text colour, so only the font
        // differs.
        juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics g (reference);
        g.fillAll (background());
        g.setColour (lookAndFeel->findColour (juce::TooltipWindow::textColourId));
        g.setFont (font);
        g.drawText (text, reference.getBounds(), juce::Justification::centred, false);
        return reference;
    };
    const auto coverage = [&] (const juce::Image& i)
    {
        // Sums each pixel's brightness difference from the background, a measure of how much ink
        // there is.
        double sum = 0.0;
        for (int y = 0; y < i.getHeight(); ++y)
            for (int x = 0; x < i.getWidth(); ++x)
                sum += std::abs (i.getPixelAt (x, y).getBrightness() - background().getBrightness());
        return sum;
    };

    const auto plain = inkOf (juce::Font (13.0f, juce::Font::plain));
    const auto bold = inkOf (juce::Font (13.0f, juce::Font::bold));
    // The tooltip's ink must be within 5% of the bold reference's.
    EXPECT_NEAR (coverage (image), coverage (bold), coverage (bold) * 0.05);
    // Requires bold to carry at least 15% more ink than plain, so that the comparison above can
    // tell the two apart at all.
    EXPECT_GT (coverage (bold), coverage (plain) * 1.15) << "the fonts do not tell bold from plain";
    EXPECT_EQ (inkBounds (image).getHeight(), inkBounds (bold).getHeight());
}

TEST_F (TooltipDrawing, LongTextWrapsIntoLinesOfSimilarLength)
{
    // Wider than 400 pixels on one line but well under two, and without descenders so
    // that the lines are apart by at least one empty row.
    const juce::String text ("Sends the host timeline to the linked session and asks it to load the mix");
    const auto oneLine = juce::Font (13.0f, juce::Font::bold).getStringWidthFloat (text);
    // These bounds make the text need two lines at a 400-pixel wrap width, but not three.
    ASSERT_GT (oneLine, 450.0f);
    ASSERT_LT (oneLine, 700.0f);

    const auto lines = inkLines (show (text));
    ASSERT_EQ (lines.size(), 2u);

    const auto longer = std::max (lines[0].getWidth(), lines[1].getWidth());
    const auto shorter = std::min (lines[0].getWidth(), lines[1].getWidth());
    // A worked case: if the longer line is 400 pixels, the shorter must be more than 320.
    EXPECT_LE (longer, 400);
    // Filling the first line up to 400 pixels would leave the second under two thirds of it.
    EXPECT_GT (shorter, longer * 0.8);
}

TEST_F (TooltipDrawing, APathInAnyScriptShowsItsLettersOnOneLineInsideTheTip)
{
    // Chinese, Japanese, Cyrillic, Greek and Hebrew, which the default sans-serif face
    // has only in part. Short enough for one line.
    const auto path = juce::String::fromUTF8 ("/\xe9\x9f\xb3\xe4\xb9\x90/\xe5\xa4\x9c\xe3\x81\xae\xe9\x8c\xb2\xe9\x9f\xb3/"
                                              "\xd0\x92\xd0\xb5\xd1\x87\xce\x92\xcf\x81\xd7\xa9\xd7\x99\xd7\xa8.ptx");
    const auto image = show (path);

    // Sized for the text as drawn: all of it inside, on one line, clear of the edges.
    const auto ink = inkBounds (image);
    ASSERT_FALSE (ink.isEmpty());
    // reduced (2) requires the ink to stay at least 2 pixels from every edge.
    EXPECT_TRUE (image.getBounds().reduced (2).contains (ink)) << ink.toString() << " in " << image.getBounds().toString();
    EXPECT_EQ (inkLines (image).size(), 1u);

    // Each letter alone is drawn as a letter, not as the box drawn for a character that
    // no font has.
    const auto alone = [this] (juce::juce_wchar c)
    {
        // Each letter is drawn through drawTooltip alone in a 40-by-24 image, so that only its
        // glyph or its fallback shows.
        juce::Image letter (juce::Image::ARGB, 40, 24, true);
        juce::Graphics g (letter);
        lookAndFeel->drawTooltip (g, juce::String::charToString (c), letter.getWidth(), letter.getHeight());
        return letter;
    };
    // The reference is the drawing of code point 0x10FFFD, which the assertion message treats as
    // the box drawn for a missing glyph. It must draw some ink for the comparisons below to mean
    // anything.
    const auto box = alone (0x10FFFD);
    ASSERT_FALSE (inkBounds (box).isEmpty()) << "the missing-glyph box is not drawn";
    // Every character is checked, slashes and the file extension included.
    for (auto t = path.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto letter = alone (*t);
        EXPECT_FALSE (sameImage (letter, box)) << "U+" << juce::String::toHexString (static_cast<int> (*t)) << " is a box";
        EXPECT_FALSE (inkBounds (letter).isEmpty()) << "U+" << juce::String::toHexString (static_cast<int> (*t)) << " is blank";
    }
}

TEST_F (TooltipDrawing, ColoursSetOnTheTooltipWindowAreIgnored)
{
    const auto before = show ("Connect");
    tooltip->setColour (juce::TooltipWindow::backgroundColourId, juce::Colours::red);
    tooltip->setColour (juce::TooltipWindow::textColourId, juce::Colours::green);
    tooltip->setColour (juce::TooltipWindow::outlineColourId, juce::Colours::blue);
    // The image must be unchanged, so the drawing reads its colours from the look-and-feel, not
    // from the window.
    EXPECT_TRUE (sameImage (snapshot (*tooltip), before));
}

//==============================================================================
// A picture to look at: the combo boxes, a tooltip, text in the three typefaces and the
// artwork at the size the editor shows it, on the editor's background.
TEST_F (LookAndFeelTest, RendersASampleForInspection)
{
    constexpr int width = 560;
    juce::Image sample (juce::Image::ARGB, width, 330, true);
    juce::Graphics g (sample);
    // A fresh component gives the editor background through the default look-and-feel.
    g.fillAll (juce::Component().findColour (LookAndFeel_Zundo::backgroundColourId));

    // Draws an embedded image at half its size, with its top-left corner at x, y.
    const auto halfSize = [&g] (const unsigned char* data, int size, int x, int y)
    {
        const auto image = juce::ImageCache::getFromMemory (data, size);
        g.drawImage (image, x, y, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(), image.getHeight());
    };
    halfSize (Zundo::temp3, Zundo::temp3Size, 20, 23);
    halfSize (Zundo::temp1, Zundo::temp1Size, width - 63, 16);
    halfSize (Zundo::temp6, Zundo::temp6Size, 300, 27);

    EditorComboBox box;
    // Accented letters show how the combo box font handles them.
    box.addItem (juce::String::fromUTF8 ("Studio — Séance Übung Žł"), 1);
    box.setSelectedId (1, juce::dontSendNotification);
    g.drawImageAt (snapshot (box), 20, 70);

    EditorComboBox flat;
    flat.setComponentID ("NoBorderComboBox");
    g.drawImageAt (snapshot (flat), 290, 70);

    juce::Component parent;
    parent.setSize (800, 200);
    juce::TooltipWindow tooltip (&parent, 0);
    // A long path, shown from the parent's origin, so that the sample shows the wrap.
    tooltip.displayTip ({ 0, 0 }, juce::String::fromUTF8 ("/home/studio/Projects/Séance Übung/Final mix "
                                                          "for the evening session.rpp"));
    g.drawImageAt (snapshot (tooltip), 20, 120);

    const auto line = [&g] (juce::Typeface::Ptr typeface, float height, const char* text, int y)
    {
        juce::Font font (typeface);
        font.setHeight (height);
        g.setFont (font);
        g.setColour (juce::Colour (0xFFD4D4D6));
        g.drawText (juce::String::fromUTF8 (text), 20, y, width - 40, static_cast<int> (height) + 8,
                    juce::Justification::centredLeft, true);
    };
    // One line per typeface, at the sizes the combo box test and the editor use.
    line (lookAndFeel->shareTechTypeface, 20.0f, "Share-Tech: Quorvel v1.1 éèüñç 0123456789", 185);
    line (lookAndFeel->assistantTypeface, 16.0f, "Assistant: Connected Project ~/Música/Žáš článek.rpp", 220);
    line (lookAndFeel->assistantBoldTypeface, 16.0f, "Assistant Bold: Destination · Project · ÆØÅ Łódka", 250);

    // The footer band covers the bottom 25 rows, from 305 to 330.
    g.setColour (juce::Colour (0xFF0A0A0B));
    g.fillRect (0, 305, width, 25);
    juce::Font footer (lookAndFeel->assistantBoldTypeface);
    footer.setHeight (12.0f);
    footer.setStyleFlags (juce::Font::bold);
    g.setFont (footer);
    g.setColour (juce::Colour (0xFF959595));
    g.drawText ("Made by Tarnwick", 0, 305, width - 10, 25, juce::Justification::centredRight, true);

    const auto directory = juce::File (QUORVEL_TEST_ARTIFACTS_DIR);
    ASSERT_TRUE (directory.createDirectory());
    const auto file = directory.getChildFile ("lookandfeel-sample.png");
    // JUCE's FileOutputStream appends to a file that already exists, so the old sample is deleted
    // first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sample, stream));
    // Flushes so the file is complete before its path is printed.
    stream.flush();
    std::cout << "sample written to " << file.getFullPathName() << std::endl;

    // The three faces are three different fonts.
    const auto widthIn = [] (juce::Typeface::Ptr typeface)
    {
        juce::Font font (typeface);
        font.setHeight (16.0f);
        // At equal height, a different width for the same string shows that the faces differ.
        return font.getStringWidthFloat ("Connected Project");
    };
    EXPECT_NE (widthIn (lookAndFeel->shareTechTypeface), widthIn (lookAndFeel->assistantTypeface));
    EXPECT_NE (widthIn (lookAndFeel->assistantTypeface), widthIn (lookAndFeel->assistantBoldTypeface));
}
} // namespace
