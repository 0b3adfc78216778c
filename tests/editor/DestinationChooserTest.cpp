#include "EditorFixture.h"
#include "MessagePump.h"
#include "TestPeer.h"

#include <chrono>
#include <string>
#include <vector>

// The destination chooser against the processor, with the discovery list set by hand:
// records of every kind (local, unresolved, shared identifiers) on demand. Addresses
// in 127.1.0.0/16 have nothing listening, so a switch to one reaches no other test.

namespace
{
using namespace std::chrono_literals;
using quorvel::test::EditorTest;
using quorvel::test::itemTexts;
using quorvel::test::SavedSettings;
using quorvel::test::serviceRecord;

const std::string none = "< no destination selected >";
const std::string local = "Local";

//==============================================================================
struct ChooserCase
{
    const char* name;
    std::vector<ZeroConfService> services;
    juce::String savedUUID;
    juce::String savedName;
    std::vector<std::string> items;
    int selectedIndex;
};

class DestinationChooser : public EditorTest,
                           public testing::WithParamInterface<ChooserCase>
{
};

TEST_P (DestinationChooser, ListsTheDestinationsAndSelectsTheSavedOne)
{
    const auto& c = GetParam();
    listServices (c.services);
    store ({ c.savedUUID, c.savedName, "/p/Song.ptx", true });

    openEditor();
    const auto& box = editor().destinationComboBox;

    EXPECT_EQ (itemTexts (box), c.items);
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ (box.getItemId (i), i + 1) << "item " << i;
    EXPECT_EQ (box.getSelectedItemIndex(), c.selectedIndex);
    EXPECT_EQ (box.getText().toStdString(), c.items.at (static_cast<size_t> (c.selectedIndex)));
    // A service is there to be chosen only once its address is known.
    for (size_t i = 0; i < c.services.size(); ++i)
        EXPECT_EQ (box.isItemEnabled (box.getItemId (static_cast<int> (i) + 2)), c.services[i].ipAddress.isNotEmpty())
            << "item " << i + 2;

    // The rebuild changes no setting.
    const auto after = saved();
    EXPECT_EQ (after.uuid, c.savedUUID);
    EXPECT_EQ (after.name, c.savedName);

    // Rebuilding again from the same state gives the same chooser.
    editor().refreshDestinationList();
    EXPECT_EQ (itemTexts (box), c.items);
    EXPECT_EQ (box.getSelectedItemIndex(), c.selectedIndex);
}

const auto& localName = Zundo::kLocalDestinationName;

INSTANTIATE_TEST_SUITE_P (
    Situations, DestinationChooser,
    testing::Values (
        ChooserCase { "EmptyListNothingSaved", {}, "", "", { none, local }, 0 },
        ChooserCase { "LocalSavedAndALocalServiceListedShowsLocal",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-l", "Here", "127.0.0.1", true) },
                      "", localName,
                      { none, local, "Alpha (127.1.0.1)", "Here (127.0.0.1)" }, 1 },
        // After a switch to the local peer the saved identifier is that service's own.
        ChooserCase { "LocalSavedWithTheLocalServicesIdentifierShowsLocal",
                      { serviceRecord ("u-l", "Here", "127.0.0.1", true) },
                      "u-l", localName,
                      { none, local, "Here (127.0.0.1)" }, 1 },
        ChooserCase { "SavedIdentifierListedSelectsItsItem",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-b", "Beta", "127.1.0.2"),
                        serviceRecord ("u-c", "Gamma", "127.1.0.3") },
                      "u-b", "Beta",
                      { none, local, "Alpha (127.1.0.1)", "Beta (127.1.0.2)", "Gamma (127.1.0.3)" }, 3 },
        // A local service is shown as "Local" only when the local destination is saved.
        ChooserCase { "SavedLocalServiceUnderItsOwnNameSelectsItsItem",
                      { serviceRecord ("u-l", "Here", "127.0.0.1", true) },
                      "u-l", "Here",
                      { none, local, "Here (127.0.0.1)" }, 2 },
        ChooserCase { "TwoServicesWithTheSavedIdentifierSelectTheFirst",
                      { serviceRecord ("u-a", "First", "127.1.0.1"), serviceRecord ("u-a", "Second", "127.1.0.2") },
                      "u-a", "Second",
                      { none, local, "First (127.1.0.1)", "Second (127.1.0.2)" }, 2 },
        ChooserCase { "SavedIdentifierNotListedIsShownAsNotAvailable",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1") },
                      "u-gone", "Studio",
                      { none, local, "Alpha (127.1.0.1)", "Studio (not available)" }, 3 },
        ChooserCase { "SavedIdentifierNotListedWithAnEmptyList",
                      {}, "u-gone", "Studio",
                      { none, local, "Studio (not available)" }, 2 },
        // After a restore the local destination is saved by its name alone.
        ChooserCase { "LocalSavedByNameWithNoLocalServiceShowsNoDestination",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1") },
                      "", localName,
                      { none, local, "Alpha (127.1.0.1)" }, 0 },
        // The saved identifier was taken from a local service that has gone since. The
        // local destination reads "Local" here too, not its saved name.
        ChooserCase { "LocalSavedWithAnIdentifierAndNoLocalServiceIsNotAvailable",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1") },
                      "u-l", localName,
                      { none, local, "Alpha (127.1.0.1)", "Local (not available)" }, 3 },
        ChooserCase { "LocalSavedWithAnIdentifierAndAnEmptyListIsNotAvailable",
                      {}, "u-l", localName,
                      { none, local, "Local (not available)" }, 2 },
        ChooserCase { "NameWithoutIdentifierShowsNoDestination",
                      { serviceRecord ("u-a", "Alpha", "127.1.0.1") },
                      "", "Alpha",
                      { none, local, "Alpha (127.1.0.1)" }, 0 },
        ChooserCase { "UnresolvedAddressShowsEmptyParentheses",
                      { serviceRecord ("u-a", "Nowhere", "") },
                      "u-a", "Nowhere",
                      { none, local, "Nowhere ()" }, 2 },
        ChooserCase { "NamesAreShownAsTheyAre",
                      { serviceRecord ("u-x", juce::String::fromUTF8 ("Studio \xe2\x80\x93 Caf\xc3\xa9 :: B"), "127.1.0.7") },
                      "", "",
                      { none, local, "Studio \xe2\x80\x93 Caf\xc3\xa9 :: B (127.1.0.7)" }, 0 }),
    [] (const testing::TestParamInfo<ChooserCase>& p) { return std::string (p.param.name); });

//==============================================================================
// The user's choices, made as the combo box makes them: a selection with notification.
class DestinationChoice : public EditorTest
{
protected:
    void choose (int index) { editor().destinationComboBox.setSelectedItemIndex (index, juce::sendNotificationSync); }

    void showProjects()
    {
        editor().currentProjectLabel.setText ("Live.ptx", juce::dontSendNotification);
        editor().currentProjectLabel.setTooltip ("/peer/Live.ptx");
    }

    void expectProjectLabelsEmpty()
    {
        for (auto* label : { &editor().connectedProjectLabel, &editor().currentProjectLabel })
        {
            EXPECT_EQ (label->getText(), "");
            EXPECT_EQ (label->getTooltip(), "");
        }
    }

    void expectConnectedProjectKept (const juce::String& path)
    {
        EXPECT_EQ (saved().path, path);
        EXPECT_EQ (editor().connectedProjectLabel.getText(), juce::File (path).getFileName());
        EXPECT_EQ (editor().connectedProjectLabel.getTooltip(), path);
    }
};

TEST_F (DestinationChoice, NoDestinationForgetsTheDestinationAndTheProject)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1") });
    store ({ "", "", "/p/Song.ptx", true });
    processor.setDestinationService (serviceRecord ("u-a", "Alpha", "127.1.0.1"));
    openEditor();
    showProjects();
    ASSERT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 2);

    choose (0);

    const auto after = saved();
    EXPECT_EQ (after.uuid, "");
    EXPECT_EQ (after.name, "");
    EXPECT_EQ (after.path, "");
    expectProjectLabelsEmpty();
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 0);
}

TEST_F (DestinationChoice, LocalWithoutALocalServiceSavesThePlaceholderAndKeepsTheProject)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1") });
    store ({ "u-a", "Alpha", "/p/Song.ptx", true });
    openEditor();

    choose (1);

    const auto after = saved();
    EXPECT_EQ (after.name, Zundo::kLocalDestinationName);
    EXPECT_EQ (after.uuid, "");
    expectConnectedProjectKept ("/p/Song.ptx");
    // Nothing local is listed yet, so the chooser cannot show the local peer.
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (itemTexts (editor().destinationComboBox), (std::vector<std::string> { none, local, "Alpha (127.1.0.1)" }));
}

TEST_F (DestinationChoice, LocalTakesTheFirstLocalServiceAndKeepsTheProject)
{
    // The first local record leads to a real peer, to show where the link went.
    quorvel::test::TestPeer peer;
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1"),
                    serviceRecord ("u-l1", "Here", juce::String (peer.address()), true),
                    serviceRecord ("u-l2", "Here too", "127.1.0.2", true) });
    store ({ "", "", "/p/Song.ptx", true });
    openEditor();
    showProjects();

    choose (1);

    const auto after = saved();
    EXPECT_EQ (after.name, Zundo::kLocalDestinationName);
    EXPECT_EQ (after.uuid, "u-l1");
    expectConnectedProjectKept ("/p/Song.ptx");
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 1);
    // The processor clears the peer's project shown for the destination just left.
    EXPECT_EQ (editor().currentProjectLabel.getText(), "");

    // "Load" asks the peer that the link went to for the kept project.
    quorvel::test::NotificationSpy clicks (editor());
    editor().loadButton.triggerClick();
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return clicks.buttonClicks == 1; }, 5000));

    const auto request = peer.waitForMessage ([] (const quorvel::test::Bytes& m) { return m.size() == 260; }, 10s);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (std::string (request->begin() + 2, request->begin() + 13), "/p/Song.ptx");
}

TEST_F (DestinationChoice, ADiscoveredServiceIsSwitchedToUnderItsOwnNameAndTheProjectIsForgotten)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-b", "Beta", "127.1.0.2", true),
                    serviceRecord ("u-c", "Gamma", "127.1.0.3") });
    store ({ "", Zundo::kLocalDestinationName, "/p/Song.ptx", true });
    openEditor();
    showProjects();

    choose (3);

    const auto after = saved();
    EXPECT_EQ (after.uuid, "u-b");
    EXPECT_EQ (after.name, "Beta");
    EXPECT_EQ (after.path, "");
    expectProjectLabelsEmpty();
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 3);
}

TEST_F (DestinationChoice, TheNotAvailableItemOnlyRebuildsTheChooser)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1") });
    store ({ "u-gone", "Studio", "/p/Song.ptx", false });
    openEditor();
    showProjects();
    ASSERT_EQ (editor().destinationComboBox.getText(), "Studio (not available)");

    // The item exists only while it is selected, so the combo box never reports it as a
    // new choice; the framework's call is made directly.
    editor().comboBoxChanged (&editor().destinationComboBox);

    const auto after = saved();
    EXPECT_EQ (after.uuid, "u-gone");
    EXPECT_EQ (after.name, "Studio");
    expectConnectedProjectKept ("/p/Song.ptx");
    EXPECT_EQ (editor().currentProjectLabel.getText(), "Live.ptx");
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 3);
}

TEST_F (DestinationChoice, AServiceThatLeftTheListSinceTheLastRebuildOnlyRebuildsTheChooser)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-b", "Beta", "127.1.0.2") });
    store ({ "u-a", "Alpha", "/p/Song.ptx", true });
    openEditor();

    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1") });
    choose (3);

    const auto after = saved();
    EXPECT_EQ (after.uuid, "u-a");
    EXPECT_EQ (after.path, "/p/Song.ptx");
    EXPECT_EQ (itemTexts (editor().destinationComboBox), (std::vector<std::string> { none, local, "Alpha (127.1.0.1)" }));
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 2);
}

// Its item cannot be picked; a choice that reports it all the same (from a list shown
// while it had an address, say) changes nothing.
TEST_F (DestinationChoice, AServiceWithoutAnAddressIsNotSwitchedTo)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-n", "Nowhere", "") });
    store ({ "u-a", "Alpha", "/p/Song.ptx", true });
    processor.setDestinationService (serviceRecord ("u-a", "Alpha", "127.1.0.1"));
    openEditor();
    showProjects();

    choose (3);

    const auto after = saved();
    EXPECT_EQ (after.uuid, "u-a");
    EXPECT_EQ (after.name, "Alpha");
    expectConnectedProjectKept ("/p/Song.ptx");
    EXPECT_EQ (editor().currentProjectLabel.getText(), "Live.ptx");
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 2);
}

TEST_F (DestinationChoice, AChoiceOvertakenByARebuildBeforeItIsReportedChangesNothing)
{
    listServices ({ serviceRecord ("u-a", "Alpha", "127.1.0.1"), serviceRecord ("u-b", "Beta", "127.1.0.2") });
    store ({ "u-a", "Alpha", "/p/Song.ptx", true });
    openEditor();
    quorvel::test::NotificationSpy spy (editor());

    // The framework reports a choice made from the keyboard later, from the message
    // loop; a discovery event rebuilds the list first and selects the saved destination.
    editor().destinationComboBox.setSelectedItemIndex (3, juce::sendNotificationAsync);
    editor().refreshDestinationList();
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return spy.comboBoxChanges == 1; }, 5000));

    const auto after = saved();
    EXPECT_EQ (after.uuid, "u-a");
    EXPECT_EQ (after.path, "/p/Song.ptx") << "the connected project was forgotten";
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 2);
}
} // namespace
