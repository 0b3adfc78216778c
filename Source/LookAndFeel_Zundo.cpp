#include "LookAndFeel_Zundo.h"

#include "EmbeddedResources.h"
#include "FallbackTypeface.h"

#include <cmath>

namespace Zundo
{
namespace
{
juce::Typeface::Ptr makeTypeface (const unsigned char* data, int size)
{
    return FallbackTypeface::fromFontData (data, static_cast<size_t> (size));
}

juce::Font fontFrom (juce::Typeface::Ptr typeface, float height)
{
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

/** Whether text in one colour can be read on a field of the other. */
bool readableOn (juce::Colour text, juce::Colour field)
{
    return std::abs (text.getPerceivedBrightness() - field.getPerceivedBrightness()) >= 0.25f;
}

struct ColourSetting
{
    int id;
    juce::uint32 argb;
};

// Set in this order, over what the base's dark scheme chose for the same identifiers.
// The tooltip colours stay the dark scheme's.
constexpr ColourSetting colourTable[] = {
    { LookAndFeel_Zundo::backgroundColourId, 0xFF2E2E33 },
    { LookAndFeel_Zundo::headingTextColourId, 0xFFD4D4D6 },
    { LookAndFeel_Zundo::secondaryTextColourId, 0xFF959595 },
    { LookAndFeel_Zundo::separatorColourId, 0xFF53535C },
    { juce::Label::backgroundColourId, 0xFF0A0A0B },
    { juce::Label::textColourId, 0xFFE3E3E6 },
    { juce::Label::outlineColourId, 0x00000000 },
    { juce::Label::backgroundWhenEditingColourId, 0xFF3B3B3B },
    { juce::Label::textWhenEditingColourId, 0xFFFFFFFF },
    { juce::Label::outlineWhenEditingColourId, 0xFF5C5C5C },
    { juce::TextEditor::backgroundColourId, 0xFF0A0A0B },
    { juce::TextEditor::outlineColourId, 0xFF53535C },
    { juce::TextEditor::textColourId, 0xFFE3E3E6 },
    { juce::ComboBox::textColourId, 0xFFD4D4D6 },
    { juce::ComboBox::backgroundColourId, 0xFF53535C },
    { juce::ComboBox::outlineColourId, 0xFF131314 },
    { juce::ComboBox::arrowColourId, 0xFF959595 },
    { juce::PopupMenu::backgroundColourId, 0xFF53535C },
    { juce::PopupMenu::textColourId, 0xFFD4D4D6 },
    { juce::PopupMenu::highlightedTextColourId, 0xFF53535C },
    { juce::PopupMenu::highlightedBackgroundColourId, 0xFFD4D4D6 },
    { juce::Slider::textBoxTextColourId, 0xFFCCCCCC },
    { juce::Slider::textBoxOutlineColourId, 0x00000000 },
    { juce::Slider::textBoxBackgroundColourId, 0xFF000000 },
    { juce::Slider::backgroundColourId, 0xFF181818 },
    { juce::Slider::thumbColourId, 0xFFD8D8D8 },
    { juce::Slider::trackColourId, 0xFF2080EB },
    { juce::TextButton::buttonColourId, 0xFF252529 },
    { juce::TextButton::buttonOnColourId, 0xFF15608F },
    { juce::TextButton::textColourOffId, 0xFF959595 },
    { juce::TextButton::textColourOnId, 0xFF1C1C1F },
    { juce::ToggleButton::textColourId, 0xFFD4D4D6 },
    { juce::ScrollBar::thumbColourId, 0xFF186EA3 },
};

juce::Path makeTriangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path triangle;
    triangle.startNewSubPath (a);
    triangle.lineTo (b);
    triangle.lineTo (c);
    triangle.closeSubPath();
    return triangle;
}
} // namespace

LookAndFeel_Zundo::LookAndFeel_Zundo()
    : shareTechTypeface (makeTypeface (temp4, temp4Size)),
      assistantTypeface (makeTypeface (temp2, temp2Size)),
      assistantBoldTypeface (makeTypeface (temp5, temp5Size))
{
    for (const auto& setting : colourTable)
        setColour (setting.id, juce::Colour (setting.argb));
}

LookAndFeel_Zundo::~LookAndFeel_Zundo()
{
    assistantBoldTypeface = nullptr;
    assistantTypeface = nullptr;
    shareTechTypeface = nullptr;
}

juce::Typeface::Ptr LookAndFeel_Zundo::getTypefaceForFont (const juce::Font& font)
{
    // Only the exact names: the style is not consulted, so a bold "Assistant" still
    // gets the regular face.
    const auto name = font.getTypefaceName();

    if (name == "Share-Tech")
        return shareTechTypeface;

    if (name == "Assistant")
        return assistantTypeface;

    if (name == "Assistant Bold")
        return assistantBoldTypeface;

    return juce::LookAndFeel::getTypefaceForFont (font);
}

juce::Font LookAndFeel_Zundo::getPopupMenuFont()
{
    // The regular face, plain. A bold style flag would drop the typeface, and the
    // framework would then find one by name ("Assistant", "Bold") through whichever
    // look-and-feel is the default, or through its glyph cache, which knows glyphs by
    // name, style and height: it would hand the list glyphs of the headings' bold face
    // or of a system font.
    return fontFrom (assistantTypeface, 16.0f);
}

void LookAndFeel_Zundo::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int, int, int, int, juce::ComboBox& box)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // Colours are asked of the box so that one set on the box itself wins.
    if (box.getComponentID() != "NoBorderComboBox")
    {
        // The outline peeks out only as a one-pixel rim under the body.
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.fillRoundedRectangle (0.0f, 1.0f, w, h - 1.0f, 5.0f);
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h - 1.0f, 5.0f);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRect (0.0f, 1.0f, w, h - 1.0f);
    }

    const auto c = h * 0.5f;
    const auto up = makeTriangle ({ w - 13.0f, c - 2.0f }, { w - 7.0f, c - 2.0f }, { w - 10.0f, c - 6.0f });
    const auto down = makeTriangle ({ w - 13.0f, c + 2.0f }, { w - 7.0f, c + 2.0f }, { w - 10.0f, c + 6.0f });

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (up);
    g.fillPath (down);
}

juce::Font LookAndFeel_Zundo::getComboBoxFont (juce::ComboBox&)
{
    return fontFrom (assistantTypeface, 16.0f);
}

juce::Label* LookAndFeel_Zundo::createComboBoxTextBox (juce::ComboBox&)
{
    auto* label = new juce::Label (juce::String(), juce::String());
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentWhite);
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentWhite);
    return label;
}

void LookAndFeel_Zundo::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (3, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void LookAndFeel_Zundo::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The look-and-feel's own tooltip colours, not the tooltip window's.
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);

    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)));
}

juce::Rectangle<int> LookAndFeel_Zundo::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Placed as the base places it, but sized for the text as drawTooltip lays it out,
    // letters from installed fonts included.
    const auto layout = layoutTooltip (tipText, juce::Colours::black);
    const auto w = static_cast<int> (layout.getWidth() + 14.0f);
    const auto h = static_cast<int> (layout.getHeight() + 6.0f);

    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                 w, h)
        .constrainedWithin (parentArea);
}

juce::TextLayout LookAndFeel_Zundo::layoutTooltip (const juce::String& text, juce::Colour colour)
{
    // The framework's default sans-serif in bold, as a font made without a name gets it,
    // with what that face lacks (a path in Chinese, say) from other installed fonts.
    if (tooltipTypeface == nullptr)
        tooltipTypeface = FallbackTypeface::forSystemFont (juce::Font (13.0f, juce::Font::bold));

    juce::AttributedString string;
    string.setJustification (juce::Justification::centred);
    string.setWordWrap (juce::AttributedString::byWord);
    string.setLineSpacing (0.0f);
    string.append (text, fontFrom (tooltipTypeface, 13.0f), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (string, 400.0f);
    return layout;
}

void LookAndFeel_Zundo::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // As the base draws a label, except for text that would vanish into its field: the
    // Standalone's notice bar sets black text on its label, whose field is this table's
    // near-black label background. Such text takes the table's label text colour.
    const auto field = label.findColour (juce::Label::backgroundColourId);
    g.fillAll (field);

    if (! label.isBeingEdited())
    {
        auto textColour = label.findColour (juce::Label::textColourId);
        if (field.isOpaque() && ! readableOn (textColour, field))
        {
            const auto tableText = findColour (juce::Label::textColourId);
            textColour = readableOn (tableText, field) ? tableText : field.contrasting();
        }

        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        g.setColour (textColour.withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}
} // namespace Zundo
