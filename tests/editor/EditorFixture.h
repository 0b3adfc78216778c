#pragma once

#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelAudioProcessorEditor.h"
#include "SavedSettings.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::test
{
/** A destination record as the discovery manager makes one. */
inline ZeroConfService serviceRecord (const juce::String& uuid, const juce::String& name,
                                      const juce::String& ipAddress, bool isLocal = false)
{
    ZeroConfService service;
    service.uuid = uuid;
    service.name = name;
    service.port = 6512;
    service.hostName = uuid + ".local";
    service.ipAddress = ipAddress;
    service.isLocal = isLocal;
    return service;
}

/** The chooser's items as the user reads them, in order. */
inline std::vector<std::string> itemTexts (const juce::ComboBox& box)
{
    std::vector<std::string> texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.push_back (box.getItemText (i).toStdString());
    return texts;
}

/**
    Counts every notification that the editor's controls send: a change of the chooser,
    a click or state change of a button, a change of a label's text. Registered next to
    the editor's own listeners, so it hears whatever they would hear.
*/
class NotificationSpy : private juce::ComboBox::Listener,
                        private juce::Button::Listener,
                        private juce::Label::Listener
{
public:
    explicit NotificationSpy (QuorvelAudioProcessorEditor& e) : editor (e)
    {
        editor.destinationComboBox.addListener (this);
        for (auto* button : buttons())
            button->addListener (this);
        for (auto* label : labels())
            label->addListener (this);
    }

    ~NotificationSpy() override
    {
        editor.destinationComboBox.removeListener (this);
        for (auto* button : buttons())
            button->removeListener (this);
        for (auto* label : labels())
            label->removeListener (this);
    }

    int count() const { return comboBoxChanges + buttonClicks + buttonStateChanges + labelChanges; }

    int comboBoxChanges = 0;
    int buttonClicks = 0;
    int buttonStateChanges = 0;
    int labelChanges = 0;

private:
    std::vector<juce::Button*> buttons()
    {
        return { &editor.loadAutomaticallyToggle, &editor.loadButton, &editor.connectButton,
                 &editor.clearConnectedProjectButton };
    }

    std::vector<juce::Label*> labels() { return { &editor.connectedProjectLabel, &editor.currentProjectLabel }; }

    void comboBoxChanged (juce::ComboBox*) override { ++comboBoxChanges; }
    void buttonClicked (juce::Button*) override { ++buttonClicks; }
    void buttonStateChanged (juce::Button*) override { ++buttonStateChanges; }
    void labelTextChanged (juce::Label*) override { ++labelChanges; }

    QuorvelAudioProcessorEditor& editor;
};

/**
    A processor with its plug-in window open as a host opens it. The discovery list can
    be set by hand; the manager then discovers nothing more.
*/
class EditorTest : public testing::Test
{
protected:
    void openEditor() { hosted = std::make_unique<HostedEditor> (processor); }
    void closeEditor() { hosted.reset(); }

    QuorvelAudioProcessorEditor& editor() { return dynamic_cast<QuorvelAudioProcessorEditor&> (*hosted->get()); }

    void listServices (std::vector<ZeroConfService> services)
    {
        // The manager's own discovery stops, so that a test that runs the message loop
        // keeps the list it set: the test daemon announces the peers of other tests.
        processor.zeroConfManager->stopBrowsing();
        processor.zeroConfManager->services = std::move (services);
    }

    SavedSettings saved() { return savedSettingsOf (processor); }
    void store (const SavedSettings& settings) { storeSettings (processor, settings); }

    QuorvelAudioProcessor processor;
    std::unique_ptr<HostedEditor> hosted;
};
} // namespace quorvel::test
