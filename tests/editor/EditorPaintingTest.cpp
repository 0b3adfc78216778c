/*
 * Pixel tests of the editor's painting, each taken from a snapshot of the whole editor at scale
 * 1.0, so that snapshot coordinates are editor coordinates. The EditorPainting fixture fills the
 * discovery list, stores saved settings and sets the current project label before and after
 * opening the editor, so every control has content when painted. The free helpers scan a rectangle
 * pixel by pixel: sameArea compares it with a reference, allOf and holds test it against one
 * colour, and inkIn bounds what differs from a ground colour. References are drawn here from the
 * same resources and typefaces the processor's look-and-feel holds, so a match means the window
 * draws exactly that text or artwork.
 */
#include "EditorFixture.h"
#include "EmbeddedResources.h"

#include <algorithm>
#include <iostream>
#include <string>

// What the window shows, on a snapshot of the whole editor (no display needed).

namespace
{
using quorvel::test::EditorTest;
using quorvel::test::serviceRecord;

// Compared through juce::Colour equality, so alpha counts too; footerBand and labelBackground
// share one value.
constexpr juce::uint32 background = 0xFF2E2E33;
constexpr juce::uint32 footerBand = 0xFF0A0A0B;
constexpr juce::uint32 secondaryText = 0xFF959595;
constexpr juce::uint32 headingText = 0xFFD4D4D6;
constexpr juce::uint32 separator = 0xFF53535C;
constexpr juce::uint32 labelBackground = 0xFF0A0A0B;

// Padded to eight digits so messages line up, e.g. 0xFF2E2E33 prints as "FF2E2E33".
std::string argb (juce::Colour colour)
{
    return juce::String::toHexString (colour.getARGB()).paddedLeft ('0', 8).toUpperCase().toStdString();
}

std::string pixelAt (const juce::Image& image, int x, int y) { return argb (image.getPixelAt (x, y)); }

/** Pixels of the area that differ from the reference; the first one is named. */
testing::AssertionResult sameArea (const juce::Image& actual, const juce::Image& reference, juce::Rectangle<int> area)
{
    // Stops at the first differing pixel, so a failure names one pixel rather than flooding the
    // log.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (actual.getPixelAt (x, y) != reference.getPixelAt (x, y))
                return testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                   << pixelAt (actual, x, y) << " instead of " << pixelAt (reference, x, y);
    return testing::AssertionSuccess();
}

testing::AssertionResult allOf (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour)
{
    // An empty area passes, since no pixel is checked.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != juce::Colour (colour))
                return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << pixelAt (image, x, y)
                                                   << ", not " << argb (juce::Colour (colour));
    return testing::AssertionSuccess();
}

/** The bounding box of the pixels in area that differ from the colour. */
juce::Rectangle<int> inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 ground)
{
    // Starts empty; the first differing pixel becomes a 1x1 rectangle and later ones are unioned
    // in, e.g. (10,300) and (20,305) give x 10, y 300, width 11, height 6. Returns empty when
    // nothing differs.
    juce::Rectangle<int> ink;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != juce::Colour (ground))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}

bool holds (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour)
{
    // True at the first pixel of exactly this colour; an empty area gives false.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == juce::Colour (colour))
                return true;
    return false;
}

class EditorPainting : public EditorTest
{
protected:
    void SetUp() override
    {
        // Something in every control, as a user would see the window in use.
        listServices ({ serviceRecord ("u-studio", "Studio Mac", "127.1.0.20"), serviceRecord ("u-l", "Here", "127.0.0.1", true) });
        store ({ "u-studio", "Studio Mac", "/Users/studio/Projects/Evening Session.ptx", true });
        openEditor();
        // dontSendNotification keeps the editor's label listeners from reacting to a text set by
        // the test.
        editor().currentProjectLabel.setText ("Rehearsal Mix.ptx", juce::dontSendNotification);
        editor().currentProjectLabel.setTooltip ("/Users/studio/Projects/Rehearsal Mix.ptx");
    }

    juce::Image snapshot() { return editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f); }

    /** The editor's background with one text drawn as the window is meant to show it. */
    juce::Image referenceText (const juce::String& text, juce::Typeface::Ptr typeface, float height, int style,
                               juce::uint32 colour, juce::Rectangle<float> area, juce::Justification justification)
    {
        // Same 460x320 size as the editor, so reference coordinates match the snapshot's.
        juce::Image reference (juce::Image::ARGB, 460, 320, true);
        juce::Graphics g (reference);
        g.fillAll (juce::Colour (background));
        juce::Font font (typeface);
        font.setHeight (height);
        font.setStyleFlags (style);
        g.setFont (font);
        g.setColour (juce::Colour (colour));
        // The last argument asks for an ellipsis if the text is wider than the area, as a clipped
        // label would show.
        g.drawText (text, area, justification, true);
        return reference;
    }
};

TEST_F (EditorPainting, SnapshotShowsTheBackgroundFooterSeparatorsAndLabelBackgrounds)
{
    const auto image = snapshot();

    const auto directory = juce::File (QUORVEL_TEST_ARTIFACTS_DIR);
    // createDirectory also succeeds when the directory already exists.
    ASSERT_TRUE (directory.createDirectory());
    const auto file = directory.getChildFile ("editor-window.png");
    // Deleted first because FileOutputStream writes after any existing contents rather than
    // replacing them.
    file.deleteFile();
    {
        // Scoped so the stream is closed and flushed before the path is printed.
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
    std::cout << "snapshot written to " << file.getFullPathName() << std::endl;

    EXPECT_EQ (pixelAt (image, 5, 5), argb (juce::Colour (background)));
    EXPECT_EQ (pixelAt (image, 10, 150), argb (juce::Colour (background)));

    // The footer band is the bottom 25 pixels, across the whole width.
    EXPECT_TRUE (allOf (image, { 0, 295, 200, 25 }, footerBand));
    EXPECT_EQ (pixelAt (image, 459, 319), argb (juce::Colour (footerBand)));
    // The row just above the band must still be the background.
    EXPECT_EQ (pixelAt (image, 5, 294), argb (juce::Colour (background)));

    // Two one-pixel separators from x 20 to 439.
    for (const int y : { 59, 129 })
    {
        // 420 wide from x 20 ends at 439, so x 19 and 440 and the rows above and below must be
        // background.
        EXPECT_TRUE (allOf (image, { 20, y, 420, 1 }, separator)) << "y " << y;
        EXPECT_EQ (pixelAt (image, 19, y), argb (juce::Colour (background))) << "y " << y;
        EXPECT_EQ (pixelAt (image, 440, y), argb (juce::Colour (background))) << "y " << y;
        EXPECT_EQ (pixelAt (image, 100, y - 1), argb (juce::Colour (background))) << "y " << y;
        EXPECT_EQ (pixelAt (image, 100, y + 1), argb (juce::Colour (background))) << "y " << y;
    }

    // Rounded backgrounds, 180 wide, behind both labels: the connected project's reaches
    // under the clear button.
    for (const int top : { 173, 210 })
    {
        SCOPED_TRACE ("label background at y " + std::to_string (top));
        // Column 186 is checked only from top+1 and column 362 only from top+3 to keep clear of
        // the rounded corners.
        EXPECT_TRUE (allOf (image, { 186, top + 1, 1, 24 }, labelBackground));
        EXPECT_TRUE (allOf (image, { 362, top + 3, 1, 20 }, labelBackground));
        EXPECT_TRUE (allOf (image, { 188, top, 172, 1 }, labelBackground)) << "top edge";
        // x 183 and 364 lie just outside a 180-wide fill from 184, and rows top-1 and top+26 just
        // outside its 26-pixel height.
        EXPECT_EQ (pixelAt (image, 183, top + 13), argb (juce::Colour (background)));
        EXPECT_EQ (pixelAt (image, 364, top + 13), argb (juce::Colour (background)));
        EXPECT_EQ (pixelAt (image, 250, top - 1), argb (juce::Colour (background)));
        EXPECT_EQ (pixelAt (image, 250, top + 26), argb (juce::Colour (background)));
        // Corner size 4: rounded.
        EXPECT_NE (pixelAt (image, 184, top), argb (juce::Colour (labelBackground)));
        EXPECT_NE (pixelAt (image, 363, top + 25), argb (juce::Colour (labelBackground)));
    }
}

TEST_F (EditorPainting, ArtworkIsDrawnAtHalfItsSize)
{
    const auto image = snapshot();

    // The same drawing, made here from the resources: exactly these pixels in the two
    // areas, and the background right around them.
    juce::Image reference (juce::Image::ARGB, 460, 320, true);
    {
        juce::Graphics g (reference);
        g.fillAll (juce::Colour (background));
        const auto wordmark = juce::ImageCache::getFromMemory (Zundo::temp3, Zundo::temp3Size);
        const auto logo = juce::ImageCache::getFromMemory (Zundo::temp1, Zundo::temp1Size);
        // Asserting the resource sizes makes the half-size claim exact: 292x32 drawn into 146x16,
        // 86x64 into 43x32.
        ASSERT_EQ (wordmark.getBounds(), juce::Rectangle<int> (0, 0, 292, 32));
        ASSERT_EQ (logo.getBounds(), juce::Rectangle<int> (0, 0, 86, 64));
        g.drawImage (wordmark, 20, 23, 146, 16, 0, 0, 292, 32);
        g.drawImage (logo, 397, 16, 43, 32, 0, 0, 86, 64);
    }

    const juce::Rectangle<int> wordmarkArea (20, 23, 146, 16);
    const juce::Rectangle<int> logoArea (397, 16, 43, 32);
    // Expanded by two pixels so artwork drawn too large or shifted spills onto background and
    // fails.
    EXPECT_TRUE (sameArea (image, reference, wordmarkArea.expanded (2)));
    EXPECT_TRUE (sameArea (image, reference, logoArea.expanded (2)));

    // Without this, two areas of plain background would match and prove nothing.
    EXPECT_FALSE (allOf (image, wordmarkArea, background)) << "no wordmark";
    EXPECT_FALSE (allOf (image, logoArea, background)) << "no logo";
}

TEST_F (EditorPainting, AMissingImageLeavesTheBackground)
{
    // Null images stand for resources that failed to load; paint must skip them without drawing
    // anything else in their place.
    editor().wordmarkImage = juce::Image();
    editor().makerLogoImage = juce::Image();
    const auto image = snapshot();

    EXPECT_TRUE (allOf (image, { 20, 23, 146, 16 }, background));
    EXPECT_TRUE (allOf (image, { 397, 16, 43, 32 }, background));
    EXPECT_TRUE (holds (image, { 175, 22, 80, 25 }, secondaryText)) << "the version text is still drawn";
}

TEST_F (EditorPainting, KeepsItsProcessorsLookAfterTheInstanceInstalledLastHasGone)
{
    {
        // Its look-and-feel becomes the framework's default; once it has gone, the default
        // is the framework's own, which knows none of the window's own colours.
        QuorvelAudioProcessor installedLast;
    }
    // After the temporary processor is gone the default is not the fixture processor's
    // look-and-feel, so the colours below can only come from the editor keeping its own
    // processor's.
    ASSERT_NE (dynamic_cast<Zundo::LookAndFeel_Zundo*> (&juce::LookAndFeel::getDefaultLookAndFeel()),
               &processor.lookAndFeel);

    const auto image = snapshot();
    EXPECT_EQ (pixelAt (image, 5, 5), argb (juce::Colour (background)));
    EXPECT_TRUE (allOf (image, { 20, 59, 420, 1 }, separator));
    EXPECT_TRUE (allOf (image, { 186, 174, 1, 24 }, labelBackground));
    EXPECT_TRUE (holds (image, { 20, 80, 120, 29 }, headingText));
    EXPECT_TRUE (holds (image, { 175, 22, 80, 25 }, secondaryText));
    // The children too: the combo box's body.
    EXPECT_EQ (pixelAt (image, 183 + 128, 80 + 3), argb (juce::Colour (0xFF53535Cu)));
}

//==============================================================================
// Each text in its font, colour and place: the window's area around it matches the
// same text drawn alone on the background.
struct TextCase
{
    // Used as the instance name in the test listing.
    const char* name;
    juce::String text;
    bool bold;
    float height;
    juce::uint32 colour;
    juce::Rectangle<float> area;
    juce::Justification justification;
};

class EditorText : public EditorPainting,
                   public testing::WithParamInterface<TextCase>
{
};

TEST_P (EditorText, IsDrawnInItsFontColourAndPlace)
{
    const auto& c = GetParam();
    const auto image = snapshot();
    const auto& lookAndFeel = processor.lookAndFeel;
    // The bold flag chooses the typeface and the style flag together, so a case cannot mix them.
    const auto reference = referenceText (c.text, c.bold ? lookAndFeel.assistantBoldTypeface : lookAndFeel.assistantTypeface,
                                          c.height, c.bold ? juce::Font::bold : juce::Font::plain, c.colour, c.area,
                                          c.justification);

    // The case areas are whole numbers, so rounding leaves them unchanged.
    const auto area = c.area.toNearestInt();
    EXPECT_TRUE (sameArea (image, reference, area));
    // Guards against a match where both images show only background.
    EXPECT_TRUE (holds (image, area, c.colour)) << "no pixel in the text's own colour";
}

// The footer notice is checked on its own band below.
INSTANTIATE_TEST_SUITE_P (
    Texts, EditorText,
    testing::Values (
        TextCase { "Version", "v1.1", true, 16.0f, secondaryText, { 175, 22, 80, 25 }, juce::Justification::centredLeft },
        TextCase { "Destination", "Destination", true, 16.0f, headingText, { 20, 80, 120, 29 }, juce::Justification::centredLeft },
        TextCase { "Project", "Project", true, 16.0f, headingText, { 20, 145, 150, 26 }, juce::Justification::centredLeft },
        TextCase { "ConnectedProject", "Connected Project", false, 16.0f, headingText, { 35, 173, 120, 26 }, juce::Justification::centredLeft },
        TextCase { "CurrentProject", "Current Project", false, 16.0f, headingText, { 35, 210, 120, 26 }, juce::Justification::centredLeft }),
    [] (const testing::TestParamInfo<TextCase>& p) { return std::string (p.param.name); });

TEST_F (EditorPainting, FooterNoticeIsOneLineInTheBandEndingTenPixelsFromTheRight)
{
    const auto image = snapshot();
    const juce::Rectangle<int> band (0, 295, 460, 25);

    // Ink is anything not the band colour, so the bounding box is the notice's extent.
    const auto ink = inkIn (image, band, footerBand);
    ASSERT_FALSE (ink.isEmpty()) << "no notice";
    EXPECT_TRUE (holds (image, band, secondaryText));
    // getRight is exclusive: 450 means the last ink pixel is at x 449, ten pixels from the
    // 460-pixel edge; 446 allows for glyph side bearing.
    EXPECT_LE (ink.getRight(), 450);
    EXPECT_GE (ink.getRight(), 446) << "right-aligned";
    EXPECT_LE (ink.getHeight(), 14) << "one line of 12-pixel text";
    // The band's centre is 295 + 25 / 2 = 307 with integer halving.
    EXPECT_NEAR (ink.getCentreY(), band.getCentreY(), 3) << "vertically centred";
}

TEST_F (EditorPainting, HeadingsFollowTheControlsBesideThem)
{
    // New bounds for the controls; the snapshot repaints the headings, which must centre on the
    // moved controls.
    editor().destinationComboBox.setBounds (183, 70, 257, 50);
    editor().currentProjectLabel.setBounds (184, 206, 180, 36);
    const auto image = snapshot();

    const auto& bold = processor.lookAndFeel.assistantBoldTypeface;
    const auto& plain = processor.lookAndFeel.assistantTypeface;
    EXPECT_TRUE (sameArea (image, referenceText ("Destination", bold, 16.0f, juce::Font::bold, headingText, { 20, 70, 120, 50 },
                                                 juce::Justification::centredLeft),
                           { 20, 70, 120, 50 }));
    EXPECT_TRUE (sameArea (image, referenceText ("Current Project", plain, 16.0f, juce::Font::plain, headingText,
                                                 { 35, 206, 120, 36 }, juce::Justification::centredLeft),
                           { 35, 206, 120, 36 }));
    // Label moved to 184,206 with height 36; the fill column at x 186 runs from 207 for 34 rows,
    // inside its rounded ends.
    EXPECT_TRUE (allOf (image, { 186, 207, 1, 34 }, labelBackground)) << "background follows the label";
}
} // namespace
