/*
 * Checks the plug-in editor that the EditorTest fixture opens: its fixed size, where its controls
 * sit, their texts, fonts and colours, how the clear button draws in each state, and what the
 * editor shows from the processor's saved settings. Settings are written with store() and peers
 * listed with listServices() before openEditor(), so the window shows them once open; saved()
 * reads back what the processor holds afterwards. The last two cases check that the program's own
 * setting of the controls runs no listener. For that they compare saved settings, and count
 * notifications with NotificationSpy while updateUI, refreshDestinationList and a state restore
 * move the controls.
 */
#include "EditorFixture.h"
#include "MessagePump.h"

#include <algorithm>
#include <string>

namespace
{
using quorvel::test::EditorTest;
using quorvel::test::NotificationSpy;
using quorvel::test::SavedSettings;
using quorvel::test::serviceRecord;

using EditorWindow = EditorTest;

//==============================================================================
TEST_F (EditorWindow, IsAFixed460By320WindowWithItsControlsInPlace)
{
    openEditor();
    auto& e = editor();

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 460, 320));
    EXPECT_FALSE (e.isResizable());

    // Pairs each control with its expected bounds in the editor's coordinates; the name is
    // streamed with every failed expectation so the report says which control is off.
    struct Placement
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    // The clear button's x of 344 is the connected label's right edge, 184 + 155 = 339, plus 5;
    // its y of 178 is the label's top, 173, plus 5.
    const Placement placements[] = {
        { "destinationComboBox", e.destinationComboBox, { 183, 80, 257, 29 } },
        { "connectedProjectLabel", e.connectedProjectLabel, { 184, 173, 155, 26 } },
        { "currentProjectLabel", e.currentProjectLabel, { 184, 210, 180, 26 } },
        { "loadAutomaticallyToggle", e.loadAutomaticallyToggle, { 32, 248, 320, 18 } },
        { "loadButton", e.loadButton, { 373, 175, 67, 22 } },
        { "connectButton", e.connectButton, { 373, 212, 67, 22 } },
        // Half the 32 x 32 icon, 5 pixels right of and below the connected project's
        // label: inside the strip of that label's painted background.
        { "clearConnectedProjectButton", e.clearConnectedProjectButton, { 344, 178, 16, 16 } },
    };

    for (const auto& placement : placements)
    {
        EXPECT_EQ (placement.component.getBounds(), placement.bounds) << placement.name;
        EXPECT_TRUE (placement.component.isVisible()) << placement.name;
        EXPECT_EQ (placement.component.getParentComponent(), &e) << placement.name;
    }

    EXPECT_EQ (e.loadAutomaticallyToggle.getButtonText(), "Load connected Project Automatically");
    EXPECT_EQ (e.loadButton.getButtonText(), "Load");
    EXPECT_EQ (e.connectButton.getButtonText(), "Connect");

    // The combo box keeps the look-and-feel's bordered drawing.
    EXPECT_TRUE (e.destinationComboBox.getComponentID().isEmpty());

    // The tips are shown inside the editor, over every other control.
    EXPECT_EQ (e.tooltipWindow.getParentComponent(), &e);
    // Being the last child puts the tip window in front of every sibling, since later children are
    // painted over earlier ones.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.tooltipWindow), e.getNumChildComponents() - 1);
}

TEST_F (EditorWindow, ProjectLabelsAreReadOnlyInTheirOwnProcessorsTypefaceOnAPaintedBackground)
{
    openEditor();

    for (auto* label : { &editor().connectedProjectLabel, &editor().currentProjectLabel })
    {
        // Tags every failure inside the loop with the label it came from.
        SCOPED_TRACE (label == &editor().connectedProjectLabel ? "connected" : "current");
        const auto font = label->getFont();
        // Compares typeface pointers, so the label must hold this processor's own typeface object,
        // not just one with the same name.
        EXPECT_EQ (font.getTypefacePtr().get(), processor.lookAndFeel.assistantTypeface.get());
        EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);

        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
        // A minimum horizontal scale of 1 means the text is never squeezed to fit the label's
        // width.
        EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 1.0f);
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());

        // All three are set to transparent black so the label draws no box and the painted
        // background behind it shows; isColourSpecified rules out a default colour that merely
        // compares equal.
        for (const auto id : { juce::Label::outlineWhenEditingColourId, juce::Label::backgroundWhenEditingColourId,
                               juce::Label::backgroundColourId })
        {
            EXPECT_TRUE (label->isColourSpecified (id)) << std::hex << id;
            EXPECT_EQ (label->findColour (id), juce::Colours::transparentBlack) << std::hex << id;
        }
        // The text colour is the look-and-feel's.
        EXPECT_FALSE (label->isColourSpecified (juce::Label::textColourId));
    }
}

// Another processor's look-and-feel is the default while it lives; the labels must keep this
// processor's typeface both in the editor already open and in one built after the other has gone.
TEST_F (EditorWindow, LabelsKeepTheirProcessorsTypefaceAfterAnotherInstanceHasGone)
{
    openEditor();

    {
        // Constructed last, so its look-and-feel becomes the default until it goes.
        QuorvelAudioProcessor other;
        quorvel::test::HostedEditor otherEditor (other);
        auto& otherLabel = dynamic_cast<QuorvelAudioProcessorEditor&> (*otherEditor.get()).connectedProjectLabel;
        EXPECT_EQ (otherLabel.getFont().getTypefacePtr().get(), other.lookAndFeel.assistantTypeface.get());
    }

    QuorvelAudioProcessorEditor reopened (processor);
    for (auto* e : { &editor(), &reopened })
        for (auto* label : { &e->connectedProjectLabel, &e->currentProjectLabel })
            EXPECT_EQ (label->getFont().getTypefacePtr().get(), processor.lookAndFeel.assistantTypeface.get());
}

TEST_F (EditorWindow, ClearButtonShowsTheIconDimmedUnderTheMouseAndWhilePressedAndAnswersEverywhere)
{
    openEditor();
    auto& button = editor().clearConnectedProjectButton;

    // Sets the state, snapshots the button at scale 1 and returns the highest alpha of any pixel;
    // the state stays set, hence the reset below.
    const auto strongestAlpha = [&button] (juce::Button::ButtonState state)
    {
        button.setState (state);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        int strongest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                strongest = std::max (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
        return strongest;
    };

    const auto normal = strongestAlpha (juce::Button::buttonNormal);
    ASSERT_EQ (normal, 255) << "the icon's ring is opaque";
    // The over state allows 0.9 × 255 = 229.5 ± 2, so 228 to 231; the pressed state allows 0.6 ×
    // 255 = 153 ± 2.
    EXPECT_NEAR (strongestAlpha (juce::Button::buttonOver), 0.9 * 255, 2);
    EXPECT_NEAR (strongestAlpha (juce::Button::buttonDown), 0.6 * 255, 2);
    // Back at rest, so the hit tests below see the button's normal state.
    button.setState (juce::Button::buttonNormal);

    // The icon's corners are transparent, and still part of the button.
    for (const auto corner : { juce::Point<int> (0, 0), { 15, 0 }, { 0, 15 }, { 15, 15 }, { 8, 8 } })
        EXPECT_TRUE (static_cast<juce::Component&> (button).hitTest (corner.x, corner.y)) << corner.toString();
}

//==============================================================================
struct OpeningCase
{
    // The name becomes the test's suffix; shownFileName is the label's expected text, the last
    // part of the path, and path its expected tooltip.
    const char* name;
    bool option;
    juce::String path;
    juce::String shownFileName;
};

class EditorOpening : public EditorTest,
                      public testing::WithParamInterface<OpeningCase>
{
};

TEST_P (EditorOpening, ShowsTheProcessorsOptionAndConnectedProject)
{
    const auto& c = GetParam();
    // SavedSettings fields are uuid, name, path and option, in that order; only path and option
    // are set here.
    store ({ {}, {}, c.path, c.option });

    openEditor();

    EXPECT_EQ (editor().loadAutomaticallyToggle.getToggleState(), c.option);
    EXPECT_EQ (editor().connectedProjectLabel.getText(), c.shownFileName);
    EXPECT_EQ (editor().connectedProjectLabel.getTooltip(), c.path);
    // The current project label starts empty on every opening, whatever is stored.
    EXPECT_EQ (editor().currentProjectLabel.getText(), "");
    EXPECT_EQ (editor().currentProjectLabel.getTooltip(), "");
}

// The non-ASCII case checks that the file name is cut out of a UTF-8 path without damaging its
// characters.
INSTANTIATE_TEST_SUITE_P (
    Settings, EditorOpening,
    testing::Values (
        OpeningCase { "Defaults", true, {}, {} },
        OpeningCase { "OptionOffAndAProject", false, "/Users/studio/Projects/Evening Session.ptx", "Evening Session.ptx" },
        OpeningCase { "NonAsciiPath", true, juce::String::fromUTF8 ("/Projekte/\xc3\x9c" "bung/Mix \xce\x94.ptx"),
                      juce::String::fromUTF8 ("Mix \xce\x94.ptx") }),
    [] (const testing::TestParamInfo<OpeningCase>& p) { return std::string (p.param.name); });

// The current project, set by hand on the first window, must not come back when the editor is
// built again; everything else must.
TEST_F (EditorWindow, ClosingAndReopeningShowsTheSameButTheCurrentProject)
{
    store ({ "u-studio", "Studio", "/p/Song.ptx", false });
    listServices ({ serviceRecord ("u-studio", "Studio", "127.1.0.1") });

    openEditor();
    editor().currentProjectLabel.setText ("Other.ptx", juce::dontSendNotification);
    editor().currentProjectLabel.setTooltip ("/q/Other.ptx");
    const auto firstItems = quorvel::test::itemTexts (editor().destinationComboBox);
    closeEditor();

    openEditor();
    EXPECT_EQ (quorvel::test::itemTexts (editor().destinationComboBox), firstItems);
    // A listed peer shows as its name with its address in parentheses.
    EXPECT_EQ (editor().destinationComboBox.getText(), "Studio (127.1.0.1)");
    EXPECT_FALSE (editor().loadAutomaticallyToggle.getToggleState());
    EXPECT_EQ (editor().connectedProjectLabel.getText(), "Song.ptx");
    EXPECT_EQ (editor().currentProjectLabel.getText(), "");
    EXPECT_EQ (editor().currentProjectLabel.getTooltip(), "");
}

//==============================================================================
// The controls are set by the program without notification: opening the window, and
// every later refresh or update from the processor, runs none of the editor's listeners.
TEST_F (EditorWindow, OpeningRunsNoListener)
{
    // A listed destination is selected and a project connected: a change notification of
    // the chooser would switch to it again and forget the project.
    const SavedSettings before { "u-studio", "Studio", "/p/Song.ptx", false };
    store (before);
    listServices ({ serviceRecord ("u-other", "Other", "127.1.0.2"), serviceRecord ("u-studio", "Studio", "127.1.0.1") });

    openEditor();
    ASSERT_EQ (editor().destinationComboBox.getSelectedId(), 4);
    ASSERT_FALSE (editor().loadAutomaticallyToggle.getToggleState());

    // Notifications may be asynchronous.
    quorvel::test::pumpMessagesFor (300);

    // Read after the pump, so a listener that posted its work would already have changed these.
    const auto after = saved();
    EXPECT_EQ (after.uuid, before.uuid);
    EXPECT_EQ (after.name, before.name);
    EXPECT_EQ (after.path, before.path);
    EXPECT_EQ (after.option, before.option);
    EXPECT_EQ (editor().connectedProjectLabel.getText(), "Song.ptx");
}

TEST_F (EditorWindow, RefreshesAndUpdatesFromTheProcessorRunNoListener)
{
    openEditor();
    // Built after the editor opened, so only the updates below are counted.
    NotificationSpy spy (editor());

    const auto services = std::vector<ZeroConfService> { serviceRecord ("u-a", "A", "127.1.0.3"),
                                                         serviceRecord ("u-b", "B", "127.1.0.4", true) };
    listServices (services);

    // Each step moves the selection, the toggle or the connected project.
    const SavedSettings steps[] = {
        { "u-a", "A", "/p/One.ptx", false },
        { "", Zundo::kLocalDestinationName, "/p/Two.ptx", true },
        { "u-gone", "Gone", "", false },
        { "", "", "/p/Three.ptx", true },
    };

    for (const auto& step : steps)
    {
        store (step);
        editor().updateUI();
        editor().refreshDestinationList();
    }

    // Through the processor: a restore runs the re-selection, the refresh and updateUI.
    juce::MemoryBlock state;
    // The state is captured with the Gone settings, the processor cleared, and then the state
    // restored, so the restore itself must bring the editor to Four.ptx and the unavailable entry.
    store ({ "u-gone", "Gone", "/p/Four.ptx", false });
    processor.getStateInformation (state);
    store ({});
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (editor().connectedProjectLabel.getText(), "Four.ptx");
    EXPECT_EQ (editor().destinationComboBox.getText(), "Gone (not available)");

    // Gives asynchronously posted notifications time to arrive before the count is read.
    quorvel::test::pumpMessagesFor (200);
    EXPECT_EQ (spy.count(), 0) << "combo box " << spy.comboBoxChanges << ", clicks " << spy.buttonClicks
                               << ", button states " << spy.buttonStateChanges << ", labels " << spy.labelChanges;
}
} // namespace
