#include "EditorFixture.h"

#include <string>

// The letters the window draws: each text in one face whatever was drawn before it, and
// the destination list in its own processor's face. Drawn on images, which need no
// display.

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

bool hasInk (const juce::Image& image)
{
    const auto ground = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != ground)
                return true;
    return false;
}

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

} // namespace
