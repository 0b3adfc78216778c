#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostedEditor.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "SavedSettings.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The host saves and restores on a thread of its own while the plug-in window is open,
// discovery polls and the link switches on the message thread.

namespace
{
using herald_tests::DnssdTest;
using quorvel::test::SavedSettings;
using quorvel::test::savedBlockOf;
using quorvel::test::savedSettingsOf;
using quorvel::test::stateBlockOf;

using Bytes = std::vector<std::uint8_t>;

constexpr int discoveryPatienceMs = 30000;

bool isListed (QuorvelAudioProcessor& processor, const juce::String& uuid)
{
    for (const auto& service : processor.zeroConfManager->services)
        if (service.uuid == uuid)
            return true;
    return false;
}

using ConcurrentRestore = DnssdTest;

TEST_F (ConcurrentRestore, HostThreadRestoresAndSavesWhileTheWindowDiscoveryAndLinkRun)
{
    // A peer that discovery finds, so that restoring it switches the link each time.
    const auto uuid = herald_tests::uniqueName ("restored");
    auto publisher = herald_tests::publishFromShell ("_vontrel._udp", uuid + "::Restored Peer", { "herald_port=6512" });

    QuorvelAudioProcessor processor;
    quorvel::test::HostedEditor editor (processor);
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return isListed (processor, juce::String (uuid)); },
                                                   discoveryPatienceMs));

    // Both name the peer as discovery names it, so that a switch to it changes no saved
    // text; they differ in what only a restore sets.
    const SavedSettings first { juce::String (uuid), "Restored Peer", "/first/project.prj", true };
    const SavedSettings second { juce::String (uuid), "Restored Peer", juce::String::fromUTF8 ("/second/caf\xc3\xa9.prj"), false };
    const std::vector<Bytes> blocks { stateBlockOf (first), stateBlockOf (second) };
    const auto initial = savedBlockOf (processor);

    constexpr int rounds = 200;
    std::atomic<int> mixedSaves { 0 };
    std::atomic<bool> hostDone { false };

    std::thread host ([&] {
        for (int round = 0; round < rounds; ++round)
        {
            const auto& block = blocks[static_cast<std::size_t> (round % 2)];
            processor.setStateInformation (block.data(), static_cast<int> (block.size()));

            // A save sees one restore whole, never parts of two.
            const auto saved = savedBlockOf (processor);
            if (saved != blocks[0] && saved != blocks[1] && saved != initial)
                ++mixedSaves;
        }
        hostDone = true;
    });

    // The message thread runs the posted follow-ups, discovery's polls and the window.
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return hostDone.load(); }, 120000));
    host.join();
    quorvel::test::pumpMessagesFor (200);

    EXPECT_EQ (mixedSaves.load(), 0);
    EXPECT_EQ (savedSettingsOf (processor), second);
}

TEST_F (ConcurrentRestore, ProcessorDestroyedWithFollowUpsStillPostedIsLeftAlone)
{
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    auto editor = std::make_unique<quorvel::test::HostedEditor> (*processor);
    const auto block = stateBlockOf ({ "gone", "Gone", "/gone.prj", true });

    std::thread host ([&] {
        for (int i = 0; i < 100; ++i)
            processor->setStateInformation (block.data(), static_cast<int> (block.size()));
    });
    host.join();

    editor.reset();
    processor.reset();

    // The follow-ups run now, after their processor has gone.
    quorvel::test::pumpMessagesFor (200);
    SUCCEED();
}
} // namespace
