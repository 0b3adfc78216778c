#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zundo
{
/**
    The plug-in's own dark look: the framework's dark scheme with the embedded
    typefaces, its own colours, and its own combo boxes and tooltips.

    The processor installs it as the framework's default look-and-feel, so every
    component of the plug-in draws with it.
*/
class LookAndFeel_Zundo : public juce::LookAndFeel_V4
{
public:
    /** Colours that only the editor's own painting reads. The values are outside the
        ranges the framework's components use for theirs. */
    enum ColourIds : int
    {
        backgroundColourId    = static_cast<int> (0xC1B44D5Cu),
        headingTextColourId   = static_cast<int> (0x716D4AB5u),
        secondaryTextColourId = static_cast<int> (0x64AB51D7u),
        separatorColourId     = static_cast<int> (0xD5E9DB03u)
    };

    LookAndFeel_Zundo();
    ~LookAndFeel_Zundo() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    // Read directly by the editor, which always takes them from its own processor's
    // look-and-feel rather than from whichever one is the default. Each draws what its
    // font lacks with an installed font that has it.
    juce::Typeface::Ptr shareTechTypeface;
    juce::Typeface::Ptr assistantTypeface;
    juce::Typeface::Ptr assistantBoldTypeface;

private:
    /** The tooltip's text as drawn, which also gives the tooltip its size. */
    juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour);

    juce::Typeface::Ptr tooltipTypeface;  // made when the first tip is shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Zundo)
};
} // namespace Zundo
