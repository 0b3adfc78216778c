#include "DnssdTest.h"
#include "EditorOnScreen.h"

#include <memory>
#include <string>

// The destination drop-down open in a real window while discovery rebuilds the list
// underneath it: peers announced and withdrawn through the real avahi-daemon, the
// pointer clicking as a user does. Every peer's host resolves to an address in
// 127.1.0.0/16, where nothing listens, so a switch to one reaches no other test.

namespace
{
using quorvel::test::EditorOnScreen;
using quorvel::test::pumpMessagesUntil;
using quorvel::test::RunningProgram;

constexpr int discoveryPatienceMs = 20000;

/** A peer's announcement: its host name with its address, and the service on it. */
class Announcement
{
public:
    Announcement (const std::string& tag, const std::string& name, const std::string& address)
        : uuid (herald_tests::uniqueName ("qv-list-" + tag)),
          item (juce::String (name) + " (" + juce::String (address) + ")"),
          hostRecord (herald_tests::avahiPublish ({ "-R", "-a", uuid + ".local", address })),
          serviceRecord (herald_tests::avahiPublish ({ "-s", "-H", uuid + ".local", uuid + "::" + name, "_vontrel._udp",
                                                       "1", "herald_port=6512" }))
    {
    }

    void withdraw()
    {
        serviceRecord.reset();
        hostRecord.reset();
    }

    const std::string uuid;
    const juce::String item;  // the text of its item in the list

private:
    std::unique_ptr<RunningProgram> hostRecord, serviceRecord;
};

class OpenDestinationList : public EditorOnScreen
{
protected:
    void SetUp() override
    {
        EditorOnScreen::SetUp();
        if (setUpFailedOrSkipped())
            return;
        if (! herald_tests::daemonReachable())
            FAIL() << "no avahi-daemon: run under scripts/with-test-services.sh";

        // In the order discovery lists them: by identifier.
        beta = std::make_unique<Announcement> ("b", "Beta", "127.1.0.2");
        gamma = std::make_unique<Announcement> ("c", "Gamma", "127.1.0.3");

        store ({ {}, {}, "/p/Song.ptx", true });
        showEditor();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (pumpMessagesUntil ([this] { return lists (*beta) && lists (*gamma); }, discoveryPatienceMs));
    }

    void TearDown() override
    {
        if (list != nullptr)
            juce::PopupMenu::dismissAllActiveMenus();
        EditorOnScreen::TearDown();
    }

    bool lists (const Announcement& peer)
    {
        auto& box = editor().destinationComboBox;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == peer.item)
                return true;
        return false;
    }

    /** Clicks the chooser and waits for its drop-down's window. */
    void openList()
    {
        moveMouseTo (editor().destinationComboBox, editor().destinationComboBox.getLocalBounds().getCentre());
        click();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return (list = findList()) != nullptr && list->isShowing(); }, 5000))
            << "the drop-down did not open";
    }

    static juce::Component* findList()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i))
                if (auto* handler = window->getAccessibilityHandler())
                    if (handler->getRole() == juce::AccessibilityRole::popupMenu)
                        return window;
        return nullptr;
    }

    /** Clicks the item of the open drop-down that shows this text. */
    void clickItem (const juce::String& text)
    {
        auto* item = itemIn (*list, text);
        ASSERT_NE (item, nullptr) << "the drop-down shows no \"" << text << "\"";
        moveMouseTo (*item, item->getLocalBounds().getCentre());
        click();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! editor().destinationComboBox.isPopupActive(); }, 5000));
        list = nullptr;
    }

    static juce::Component* itemIn (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* handler = child->getAccessibilityHandler())
                if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
                    return child;
            if (auto* found = itemIn (*child, text))
                return found;
        }
        return nullptr;
    }

    std::unique_ptr<Announcement> beta, gamma;
    juce::Component* list = nullptr;
};

TEST_F (OpenDestinationList, AChoiceAfterARebuildLinksToThePeerThatWasShown)
{
    openList();

    // A peer that sorts before Beta comes: every item from there on moves down by one,
    // and the item id under Beta's line in the open drop-down is now the newcomer's.
    Announcement alpha ("a", "Alpha", "127.1.0.1");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return lists (alpha); }, discoveryPatienceMs));
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (list->isShowing()) << "the drop-down closed when the list was rebuilt";

    clickItem (beta->item);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return saved().uuid.isNotEmpty(); }, 5000)) << "no destination chosen";
    const auto after = saved();
    EXPECT_EQ (after.uuid, juce::String (beta->uuid)) << "linked to " << after.name;
    EXPECT_EQ (after.name, "Beta");
    EXPECT_EQ (after.path, "") << "a discovered destination forgets the connected project";
    EXPECT_EQ (editor().destinationComboBox.getText(), beta->item);
}

TEST_F (OpenDestinationList, AChoiceOfAPeerThatHasGoneSinceChangesNothing)
{
    openList();

    // Beta goes: Gamma's item moves up to where Beta's was.
    beta->withdraw();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! lists (*beta); }, discoveryPatienceMs));
    ASSERT_TRUE (list->isShowing()) << "the drop-down closed when the list was rebuilt";

    clickItem (beta->item);
    quorvel::test::pumpMessagesFor (300);  // what a choice posts has run by now

    const auto after = saved();
    EXPECT_EQ (after.uuid, "") << "linked to " << after.name;
    EXPECT_EQ (after.path, "/p/Song.ptx");
    EXPECT_EQ (editor().destinationComboBox.getSelectedItemIndex(), 0);
    EXPECT_FALSE (lists (*beta));
}
} // namespace
