#pragma once

#include "ZeroConfService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class QuorvelAudioProcessor;

/**
    The plug-in window: the destination chooser, the connected and the current project,
    the option to load the connected project automatically and the buttons that act on
    it, over the painted header, headings and footer.

    It keeps nothing of its own but what its controls show: every choice goes straight
    to the processor, and everything but the peer's current project is read back from
    the processor. The processor reaches it only on the message thread, through the
    framework's active-editor pointer. Every change that the program makes to a control
    is made without notification, so the listeners run on user input only.
*/
class QuorvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::ComboBox::Listener,
                                    public juce::Button::Listener
{
public:
    explicit QuorvelAudioProcessorEditor (QuorvelAudioProcessor& p);
    ~QuorvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    /** Shows the processor's option and connected project. */
    void updateUI();

    /** Rebuilds the destination chooser from the discovered services and selects the
        saved destination. */
    void refreshDestinationList();

    //==============================================================================
    // The controls, in the order they are built. The processor writes the current
    // project into its label; the rest is written only from inside the editor.
    juce::ComboBox destinationComboBox;
    juce::Image wordmarkImage;
    juce::Image makerLogoImage;
    juce::Label connectedProjectLabel;
    juce::Label currentProjectLabel;
    juce::ToggleButton loadAutomaticallyToggle;
    juce::TextButton loadButton;
    juce::TextButton connectButton;
    juce::ImageButton clearConnectedProjectButton;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };

private:
    using ServiceList = std::vector<ZeroConfService>;

    void setUpProjectLabel (juce::Label& label, juce::Typeface::Ptr typeface);
    void forgetConnectedProject();
    void storeConnectedProjectPath (const juce::String& path);

    /** Acts on the chooser's item at index, which showed the services of shown. */
    void chooseDestination (int index, const ServiceList& shown);
    /** A choice in a drop-down, which may have been opened before the latest rebuild. */
    void chooseInOpenList (int index, const ServiceList& shown);
    bool isSelected (int index, const ServiceList& shown) const;

    QuorvelAudioProcessor& ownerProcessor;

    // What the chooser's items stand for: the services of the rebuild that made them,
    // and the item that rebuild selected.
    std::shared_ptr<const ServiceList> listedServices = std::make_shared<const ServiceList>();
    int rebuiltSelectionId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessorEditor)
};
