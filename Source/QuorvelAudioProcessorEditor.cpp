#include "QuorvelAudioProcessorEditor.h"

#include "EmbeddedResources.h"
#include "QuorvelAudioProcessor.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
constexpr int editorWidth = 460;
constexpr int editorHeight = 320;

constexpr int noDestinationId = 1;
constexpr int localDestinationId = 2;
constexpr int firstServiceId = 3;

constexpr int noDestinationIndex = 0;
constexpr int localDestinationIndex = 1;
constexpr int firstServiceIndex = 2;

const char* const localDestinationText = "Local";

const juce::Colour footerBandColour { 0xFF0A0A0B };
const char* const footerNotice = "Made by Tarnwick";

juce::Font fontFrom (juce::Typeface::Ptr typeface, float height, int styleFlags)
{
    juce::Font font (typeface);
    font.setHeight (height);
    font.setStyleFlags (styleFlags);
    return font;
}

void addVisible (juce::Component& parent, juce::Component& child)
{
    child.setVisible (true);
    parent.addChildComponent (child);
}

void drawAtHalfSize (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    g.drawImage (image, x, y, image.getWidth() / 2, image.getHeight() / 2,
                 0, 0, image.getWidth(), image.getHeight());
}

juce::String fileNameOf (const juce::String& path)
{
    return juce::File (path).getFileName();
}

/** The listed service that is the shown one: the same DNS-SD instance, at the same
    address if it is listed more than once. */
const ZeroConfService* findListed (const std::vector<ZeroConfService>& listed, const ZeroConfService& shown)
{
    const ZeroConfService* sameInstance = nullptr;
    for (const auto& service : listed)
    {
        if (service.uuid != shown.uuid || service.name != shown.name)
            continue;
        if (service.hostName == shown.hostName && service.ipAddress == shown.ipAddress)
            return &service;
        if (sameInstance == nullptr)
            sameInstance = &service;
    }
    return sameInstance;
}

/**
    Takes the choice of an item in the open drop-down away from the framework, which
    would apply the item's id to the chooser as it is by then: the list may have been
    rebuilt since the drop-down opened, and the id may stand for another service.
*/
class ChoiceInOpenList : public juce::PopupMenu::CustomCallback
{
public:
    explicit ChoiceInOpenList (std::function<void()> chosen) : onChosen (std::move (chosen)) {}

    bool menuItemTriggered() override
    {
        // Acted on once the drop-down has closed, not inside its mouse handling.
        juce::MessageManager::callAsync (onChosen);
        return false;  // so the framework selects nothing itself
    }

private:
    std::function<void()> onChosen;
};
} // namespace

QuorvelAudioProcessorEditor::QuorvelAudioProcessorEditor (QuorvelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      ownerProcessor (p)
{
    // From this editor's own processor, whichever look-and-feel is the default: the
    // default is the instance's constructed last, and once that instance has gone it is
    // the framework's own, which knows none of the window's colours. The window and its
    // children therefore ask their own processor's look-and-feel, which lives longer
    // than any editor of that processor.
    setLookAndFeel (&p.lookAndFeel);
    const auto labelTypeface = p.lookAndFeel.assistantTypeface;

    setSize (editorWidth, editorHeight);

    // A child of the window, so that the tips are drawn inside the plug-in's own view.
    addVisible (*this, tooltipWindow);

    addVisible (*this, destinationComboBox);
    destinationComboBox.setBounds (183, 80, 257, 29);
    destinationComboBox.addListener (this);

    addVisible (*this, connectedProjectLabel);
    setUpProjectLabel (connectedProjectLabel, labelTypeface);
    connectedProjectLabel.setBounds (184, 173, 155, 26);

    addVisible (*this, currentProjectLabel);
    setUpProjectLabel (currentProjectLabel, labelTypeface);
    currentProjectLabel.setBounds (184, 210, 180, 26);

    addVisible (*this, loadAutomaticallyToggle);
    loadAutomaticallyToggle.setButtonText ("Load connected Project Automatically");
    loadAutomaticallyToggle.addListener (this);
    loadAutomaticallyToggle.setBounds (32, 248, 320, 18);

    addVisible (*this, loadButton);
    loadButton.setButtonText ("Load");
    loadButton.setBounds (373, 175, 67, 22);
    loadButton.addListener (this);

    addVisible (*this, connectButton);
    connectButton.setButtonText ("Connect");
    connectButton.setBounds (373, 212, 67, 22);
    connectButton.addListener (this);

    addVisible (*this, clearConnectedProjectButton);
    const auto clearIcon = juce::ImageCache::getFromMemory (Zundo::temp6, Zundo::temp6Size);
    // In the strip by which the connected project's label is narrower than its painted
    // background, the icon drawn at half its size.
    clearConnectedProjectButton.setBounds (connectedProjectLabel.getRight() + 5, connectedProjectLabel.getY() + 5,
                                           clearIcon.getWidth() / 2, clearIcon.getHeight() / 2);
    clearConnectedProjectButton.setImages (false, true, true,
                                           clearIcon, 1.0f, juce::Colours::transparentBlack,
                                           clearIcon, 0.9f, juce::Colours::transparentBlack,
                                           clearIcon, 0.6f, juce::Colours::transparentBlack,
                                           0.0f);
    clearConnectedProjectButton.addListener (this);

    updateUI();

    wordmarkImage = juce::ImageCache::getFromMemory (Zundo::temp3, Zundo::temp3Size);
    makerLogoImage = juce::ImageCache::getFromMemory (Zundo::temp1, Zundo::temp1Size);

    refreshDestinationList();
}

QuorvelAudioProcessorEditor::~QuorvelAudioProcessorEditor() = default;

void QuorvelAudioProcessorEditor::setUpProjectLabel (juce::Label& label, juce::Typeface::Ptr typeface)
{
    label.setFont (fontFrom (typeface, 16.0f, juce::Font::plain));

    // The editor paints the visible background, rounded and wider than the label.
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    label.setJustificationType (juce::Justification::centredLeft);
    // A long file name ends in an ellipsis rather than being squeezed.
    label.setMinimumHorizontalScale (1.0f);
    label.setText ({}, juce::dontSendNotification);
}

//==============================================================================
void QuorvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& ownLookAndFeel = ownerProcessor.lookAndFeel;
    const auto footerFont = fontFrom (ownLookAndFeel.assistantBoldTypeface, 12.0f, juce::Font::bold);
    const auto headingFont = fontFrom (ownLookAndFeel.assistantBoldTypeface, 16.0f, juce::Font::bold);
    const auto captionFont = fontFrom (ownLookAndFeel.assistantTypeface, 16.0f, juce::Font::plain);

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    const auto textBeside = [&g] (const juce::String& text, float x, const juce::Component& neighbour, float textWidth)
    {
        g.drawText (text, juce::Rectangle<float> (x, static_cast<float> (neighbour.getY()), textWidth,
                                                  static_cast<float> (neighbour.getHeight())),
                    juce::Justification::centredLeft, true);
    };

    g.fillAll (findColour (Zundo::LookAndFeel_Zundo::backgroundColourId));

    g.setColour (footerBandColour);
    g.fillRect (juce::Rectangle<float> (0.0f, height - 25.0f, width, 25.0f));

    g.setFont (footerFont);
    g.setColour (findColour (Zundo::LookAndFeel_Zundo::secondaryTextColourId));
    g.drawText (footerNotice, juce::Rectangle<float> (0.0f, height - 25.0f, width - 10.0f, 25.0f),
                juce::Justification::centredRight, true);

    drawAtHalfSize (g, wordmarkImage, 20, 23);

    g.setFont (headingFont);
    g.drawText ("v1.1", juce::Rectangle<float> (175.0f, 22.0f, 80.0f, 25.0f), juce::Justification::centredLeft, true);

    drawAtHalfSize (g, makerLogoImage, 397, 16);

    g.setFont (headingFont);
    g.setColour (findColour (Zundo::LookAndFeel_Zundo::headingTextColourId));
    textBeside ("Destination", 20.0f, destinationComboBox, 120.0f);
    g.drawText ("Project", juce::Rectangle<float> (20.0f, 145.0f, 150.0f, 26.0f), juce::Justification::centredLeft, true);

    g.setFont (captionFont);
    textBeside ("Connected Project", 35.0f, connectedProjectLabel, 120.0f);
    textBeside ("Current Project", 35.0f, currentProjectLabel, 120.0f);

    g.setColour (findColour (Zundo::LookAndFeel_Zundo::separatorColourId));
    g.fillRect (juce::Rectangle<float> (20.0f, 59.0f, width - 40.0f, 1.0f));
    g.fillRect (juce::Rectangle<float> (20.0f, 129.0f, width - 40.0f, 1.0f));

    // The labels' own backgrounds are transparent; these are what shows behind them.
    // The connected project's reaches under the clear button, so both look as wide.
    g.setColour (findColour (juce::Label::backgroundColourId));
    g.fillRoundedRectangle (connectedProjectLabel.getBounds().withWidth (connectedProjectLabel.getWidth() + 25).toFloat(), 4.0f);
    g.fillRoundedRectangle (currentProjectLabel.getBounds().toFloat(), 4.0f);
}

void QuorvelAudioProcessorEditor::resized() {}

//==============================================================================
void QuorvelAudioProcessorEditor::refreshDestinationList()
{
    // The saved destination may be restored on a host thread meanwhile: one copy, and
    // every service compared with it.
    juce::String savedName, savedUUID;
    {
        const std::lock_guard<std::mutex> lock (ownerProcessor.settingsMutex);
        savedName = ownerProcessor.connectedServiceName;
        savedUUID = ownerProcessor.connectedServiceUUID;
    }

    destinationComboBox.clear (juce::dontSendNotification);

    const auto shown = std::make_shared<const ServiceList> (ownerProcessor.zeroConfManager->services);
    const auto& services = *shown;

    destinationComboBox.addItem ("< no destination selected >", noDestinationId);
    destinationComboBox.addItem (localDestinationText, localDestinationId);

    int chosenId = 0;
    int nextId = firstServiceId;

    for (const auto& service : services)
    {
        const auto id = nextId++;
        // Shown, so that the user sees the peer, but not to be chosen until its address
        // is known: a link to no address reaches nobody.
        destinationComboBox.addItem (service.name + " (" + service.ipAddress + ")", id);
        destinationComboBox.setItemEnabled (id, service.ipAddress.isNotEmpty());

        if (chosenId != 0)
            continue;

        // The local destination is shown as "Local" whichever local service it is on.
        if (savedName == Zundo::kLocalDestinationName && service.isLocal)
            chosenId = localDestinationId;
        else if (service.uuid == savedUUID)
            chosenId = id;
    }

    if (chosenId == 0 && savedUUID.isNotEmpty())
    {
        // The saved destination stays shown, and the link stays on it, while discovery
        // does not list it.
        chosenId = nextId;
        // The local destination is "Local" here too, never its saved name.
        const juce::String shownName = savedName == Zundo::kLocalDestinationName ? localDestinationText : savedName;
        destinationComboBox.addItem (shownName + " (not available)", chosenId);
    }

    listedServices = shown;
    rebuiltSelectionId = chosenId != 0 ? chosenId : noDestinationId;
    destinationComboBox.setSelectedId (rebuiltSelectionId, juce::dontSendNotification);

    // A drop-down shows copies of these items, made when it opens; each copy reports
    // its choice with the list it was made from.
    int index = 0;
    for (juce::PopupMenu::MenuItemIterator item (*destinationComboBox.getRootMenu()); item.next(); ++index)
        item.getItem().customCallback = new ChoiceInOpenList (
            [editor = juce::Component::SafePointer<QuorvelAudioProcessorEditor> (this), index, shown]
            {
                if (editor != nullptr)
                    editor->chooseInOpenList (index, *shown);
            });
}

void QuorvelAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &destinationComboBox)
        return;

    // The selection a rebuild made is no choice: the framework tells of a choice after
    // it was made, and a rebuild in between has put the saved destination in its place.
    if (destinationComboBox.getSelectedId() == rebuiltSelectionId)
    {
        refreshDestinationList();
        return;
    }

    const auto shown = listedServices;
    chooseDestination (destinationComboBox.getSelectedItemIndex(), *shown);
}

void QuorvelAudioProcessorEditor::chooseInOpenList (int index, const ServiceList& shown)
{
    // As the framework does for the item already selected: nothing.
    if (isSelected (index, shown))
        return;

    chooseDestination (index, shown);
}

bool QuorvelAudioProcessorEditor::isSelected (int index, const ServiceList& shown) const
{
    const auto selected = destinationComboBox.getSelectedItemIndex();
    if (index < firstServiceIndex || selected < firstServiceIndex)
        return index == selected;

    const auto& listed = *listedServices;
    const auto shownPosition = static_cast<size_t> (index - firstServiceIndex);
    const auto selectedPosition = static_cast<size_t> (selected - firstServiceIndex);
    const auto shownIsService = shownPosition < shown.size();
    const auto selectedIsService = selectedPosition < listed.size();

    if (shownIsService != selectedIsService)
        return false;

    // Both the saved destination that is not available, or both the same instance.
    return ! shownIsService
        || (shown[shownPosition].uuid == listed[selectedPosition].uuid
            && shown[shownPosition].name == listed[selectedPosition].name);
}

void QuorvelAudioProcessorEditor::chooseDestination (int index, const ServiceList& shown)
{
    if (index == noDestinationIndex)
    {
        ownerProcessor.clearDestinationService();
        forgetConnectedProject();
    }
    else if (index == localDestinationIndex)
    {
        const ServiceList services = ownerProcessor.zeroConfManager->services;
        const auto firstLocal = std::find_if (services.begin(), services.end(),
                                              [] (const ZeroConfService& s) { return s.isLocal; });

        // With no local peer listed yet the destination is still saved by its name, so
        // that the processor moves to the local peer as soon as discovery finds one.
        ZeroConfService local;
        if (firstLocal != services.end())
        {
            local = *firstLocal;
        }
        else
        {
            local.port = -1;
            local.isLocal = true;
        }
        local.name = Zundo::kLocalDestinationName;

        // The connected project stays: the local peer is expected to know it.
        ownerProcessor.setDestinationService (local);
    }
    else if (index >= firstServiceIndex)
    {
        const auto position = static_cast<size_t> (index - firstServiceIndex);

        // The service the item showed, as discovery lists it now; one that has gone
        // since, one whose address is not known, or the saved destination that is not
        // available, leaves nothing to do but to show the list again.
        if (position < shown.size())
        {
            const ServiceList services = ownerProcessor.zeroConfManager->services;
            const auto* service = findListed (services, shown[position]);
            if (service != nullptr && service->ipAddress.isNotEmpty())
            {
                ownerProcessor.setDestinationService (*service);
                forgetConnectedProject();
            }
        }
    }

    refreshDestinationList();
}

void QuorvelAudioProcessorEditor::forgetConnectedProject()
{
    storeConnectedProjectPath ({});

    for (auto* label : { &currentProjectLabel, &connectedProjectLabel })
    {
        label->setText ({}, juce::dontSendNotification);
        label->setTooltip ({});
    }
}

void QuorvelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &loadAutomaticallyToggle)
    {
        const auto option = loadAutomaticallyToggle.getToggleState();
        const std::lock_guard<std::mutex> lock (ownerProcessor.settingsMutex);
        ownerProcessor.openConnectedProjectAutomatically = option;
    }
    else if (button == &connectButton)
    {
        // The peer's full path is kept only in the current project's tooltip; the label
        // shows just its file name.
        const auto path = currentProjectLabel.getTooltip();
        storeConnectedProjectPath (path);
        connectedProjectLabel.setTooltip (path);
        connectedProjectLabel.setText (currentProjectLabel.getText(), juce::dontSendNotification);
    }
    else if (button == &loadButton)
    {
        ownerProcessor.loadConnectedProject();
    }
    else if (button == &clearConnectedProjectButton)
    {
        storeConnectedProjectPath ({});
        connectedProjectLabel.setTooltip ({});
        connectedProjectLabel.setText ({}, juce::dontSendNotification);
    }
}

void QuorvelAudioProcessorEditor::storeConnectedProjectPath (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (ownerProcessor.settingsMutex);
    ownerProcessor.connectedProjectPath = path;
}

void QuorvelAudioProcessorEditor::updateUI()
{
    bool option;
    juce::String path;
    {
        const std::lock_guard<std::mutex> lock (ownerProcessor.settingsMutex);
        option = ownerProcessor.openConnectedProjectAutomatically;
        path = ownerProcessor.connectedProjectPath;
    }

    loadAutomaticallyToggle.setToggleState (option, juce::dontSendNotification);
    connectedProjectLabel.setText (fileNameOf (path), juce::dontSendNotification);
    connectedProjectLabel.setTooltip (path);
}
