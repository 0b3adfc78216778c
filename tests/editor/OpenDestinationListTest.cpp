#include "DnssdTest.h"
#include "EditorOnScreen.h"

#include <memory>
#include <string>

// The destination drop-down open in a real window while discovery rebuilds the list
// underneath it: peers announced and withdrawn through the real avahi-daemon, the
// pointer clicking as a user does. The peers are announced on the daemon's own host,
// which always answers a lookup (127.0.0.1): the link ports there are this test's while
// it runs, and nothing listens on them.

namespace
{
using quorvel::test::EditorOnScreen;
using quorvel::test::pumpMessagesUntil;
using quorvel::test::RunningProgram;

constexpr int discoveryPatienceMs = 20000;

class Announcement
{
public:
    Announcement (const std::string& tag, const std::string& name)
        : uuid (herald_tests::uniqueName ("qv-list-" + tag)),
          item (juce::String (name) + " (127.0.0.1)"),
          announcement (herald_tests::publishFromShell ("_vontrel._udp", uuid + "::" + name, { "herald_port=6512" }))
    {
    }

    void withdraw() { announcement.reset(); }

    const std::string uuid;
    const juce::String item;  // the text of its item in the list

private:
    std::unique_ptr<RunningProgram> announcement;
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
        beta = std::make_unique<Announcement> ("b", "Beta");
        gamma = std::make_unique<Announcement> ("c", "Gamma");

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
    Announcement alpha ("a", "Alpha");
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
