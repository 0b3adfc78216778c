#include "DnssdTest.h"
#include "EditorFixture.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "TestPeer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The editor against the real avahi-daemon of scripts/with-test-services.sh: a peer is
// announced with avahi-publish under a host name that resolves to the loopback address
// where a real ZeroMQ peer of this test listens.

namespace
{
using quorvel::test::Bytes;
using quorvel::test::HostedEditor;
using quorvel::test::itemTexts;
using quorvel::test::RunningProgram;
using quorvel::test::savedSettingsOf;
using quorvel::test::storeSettings;

constexpr int discoveryPatienceMs = 20000;

int indexOfItem (const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return i;
    return -1;
}

/** A TestPeer announced as a destination: its own host name, resolving to its address. */
class AnnouncedPeer
{
public:
    AnnouncedPeer (const std::string& uuid, const std::string& displayName)
        : hostName (herald_tests::uniqueName ("qv-editor-peer") + ".local"),
          address (herald_tests::avahiPublish ({ "-a", hostName, peer.address() })),
          service (herald_tests::avahiPublish ({ "-s", "-H", hostName, uuid + "::" + displayName, "_vontrel._udp", "1",
                                                 "herald_port=6512" }))
    {
    }

    quorvel::test::TestPeer peer;

private:
    std::string hostName;
    std::unique_ptr<RunningProgram> address;
    std::unique_ptr<RunningProgram> service;
};

using EditorWithDiscovery = herald_tests::DnssdTest;

TEST_F (EditorWithDiscovery, ChoosingAnAnnouncedPeerLinksToItAndForgetsTheProject)
{
    const auto uuid = herald_tests::uniqueName ("studio");
    AnnouncedPeer announced (uuid, "Studio Mac");
    auto& peer = announced.peer;

    QuorvelAudioProcessor processor;
    storeSettings (processor, { {}, {}, "/p/Old Song.ptx", true });
    HostedEditor hosted (processor);
    auto& editor = dynamic_cast<QuorvelAudioProcessorEditor&> (*hosted.get());
    auto& box = editor.destinationComboBox;
    ASSERT_EQ (editor.connectedProjectLabel.getText(), "Old Song.ptx");

    // Discovery fills the chooser through the processor.
    const auto item = juce::String ("Studio Mac (") + juce::String (peer.address()) + ")";
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return indexOfItem (box, item) >= 0; }, discoveryPatienceMs))
        << "chooser: " << box.getNumItems() << " items";
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    box.setSelectedItemIndex (indexOfItem (box, item), juce::sendNotificationSync);

    const auto after = savedSettingsOf (processor);
    EXPECT_EQ (after.uuid, juce::String (uuid));
    EXPECT_EQ (after.name, "Studio Mac");
    EXPECT_EQ (after.path, "");
    EXPECT_EQ (editor.connectedProjectLabel.getText(), "");
    EXPECT_EQ (editor.connectedProjectLabel.getTooltip(), "");
    EXPECT_EQ (box.getText(), item);

    // The link is on the peer: the periodic message arrives there, and what the peer
    // publishes shows as the current project.
    const auto periodic = [&peer]
    {
        const auto received = peer.received();
        return std::any_of (received.begin(), received.end(), [] (const Bytes& m) { return m == Bytes { 0x05, 0xA0 }; });
    };
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil (periodic, 10000)) << "no periodic message reached the peer";
    EXPECT_TRUE (quorvel::test::publishUntilShown (peer, editor.currentProjectLabel, "/peer/Projects/Tonight.ptx"));
    EXPECT_EQ (editor.currentProjectLabel.getText(), "Tonight.ptx");
}

TEST_F (EditorWithDiscovery, SavedLocalDestinationIsShownAsLocalOnceALocalPeerIsFound)
{
    // Under the test daemon's own host name, which resolves to 127.0.0.1: on this machine.
    const auto uuid = herald_tests::uniqueName ("here");
    auto announcement = herald_tests::publishFromShell ("_vontrel._udp", uuid + "::This Machine", { "herald_port=6512" });

    QuorvelAudioProcessor processor;
    // The option off, so that no project is asked of whatever local peer is found.
    storeSettings (processor, { {}, Zundo::kLocalDestinationName, "/p/Song.ptx", false });
    HostedEditor hosted (processor);
    auto& editor = dynamic_cast<QuorvelAudioProcessorEditor&> (*hosted.get());
    auto& box = editor.destinationComboBox;

    const auto listedAsLocal = [&]
    {
        const auto& services = processor.zeroConfManager->services;
        return std::any_of (services.begin(), services.end(),
                            [&] (const ZeroConfService& s) { return s.uuid == juce::String (uuid) && s.isLocal; });
    };
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (listedAsLocal, discoveryPatienceMs));

    EXPECT_EQ (box.getSelectedItemIndex(), 1);
    EXPECT_EQ (box.getText(), "Local");
    EXPECT_GE (indexOfItem (box, "This Machine (127.0.0.1)"), 2) << "the peer is also listed under its own name";
    EXPECT_EQ (savedSettingsOf (processor).name, Zundo::kLocalDestinationName);
    EXPECT_EQ (editor.connectedProjectLabel.getText(), "Song.ptx");
}
} // namespace
