#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "AnnouncedPeer.h"
#include "DnssdTest.h"
#include "HostedEditor.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RealWorldChecks.h"
#include "RecordingCollection.h"
#include "SavedState.h"

#include <iostream>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace quorvel::test;

constexpr int instanceCount = 3;

std::string projectOfTrack (int track) { return "/Volumes/Sessions/Score/Cue " + std::to_string (track + 1) + ".vtp"; }

// The host asks the AAX bundle for its descriptions, as its plug-in scan does; the
// bundle brings its own copy of the framework and builds and releases a processor.
void describeThroughTheBundle()
{
    AAXBundle bundle (QUORVEL_AAX_BUNDLE_PATH);
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
    EXPECT_EQ (collection.effects.size(), 1u);
}

// What the description does inside a bundle whose instances already run: a processor of
// the same framework built, asked for its layouts and released on the message thread.
void describeNextToTheInstances()
{
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto stereo = processor->getBusesLayout();
    EXPECT_TRUE (processor->checkBusesLayoutSupported (stereo));
}

struct ScanCase
{
    const char* name;
    void (*describe)();
};

void PrintTo (const ScanCase& c, std::ostream* os) { *os << c.name; }

class HostScan : public herald_tests::DnssdTest, public testing::WithParamInterface<ScanCase>
{
protected:
    const std::string peerIdentifier = herald_tests::uniqueName ("host-scan-peer");
    const std::string peersProject = "/Volumes/Sessions/Score/Reel 2.vtp";
};

// Linked instances with their windows open go on talking with the peer both ways after
// the host has described the plug-in, and still list the peer as before.
TEST_P (HostScan, LeavesLinkedInstancesAlone)
{
    AnnouncedPeer peer ({ "127.0.0.1", peerIdentifier, "Scoring Stage", peersProject, "0.5", {} });
    ASSERT_TRUE (peer.isAnnounced()) << peer.output();

    std::vector<std::unique_ptr<QuorvelAudioProcessor>> processors;
    std::vector<std::unique_ptr<HostedEditor>> editors;
    for (int i = 0; i < instanceCount; ++i)
    {
        processors.push_back (std::make_unique<QuorvelAudioProcessor>());
        editors.push_back (std::make_unique<HostedEditor> (*processors.back()));
        restoreState (*processors.back(), peerIdentifier, "Scoring Stage", fromUTF8 (projectOfTrack (i)));
    }

    for (int i = 0; i < instanceCount; ++i)
        ASSERT_TRUE (peer.pumpUntilPrinted (openRequestLine (projectOfTrack (i)), patienceMs)) << peer.output();
    for (auto& editor : editors)
        ASSERT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));

    const auto scanStarted = Clock::now();
    GetParam().describe();
    std::cout << "host scan next to " << instanceCount << " linked instances: " << millisecondsSince (scanStarted) << " ms\n";

    const auto mark = peer.outputMark();
    for (int i = 0; i < instanceCount; ++i)
    {
        editors[(size_t) i]->currentProjectLabel().setTooltip ({});
        processors[(size_t) i]->loadConnectedProject();
    }

    for (int i = 0; i < instanceCount; ++i)
    {
        EXPECT_TRUE (peer.pumpUntilPrinted (openRequestLine (projectOfTrack (i)), patienceMs, mark)) << peer.output();
        EXPECT_TRUE (pumpUntilCurrentProjectIs (*editors[(size_t) i], peersProject));
        const auto listed = listedService (*processors[(size_t) i], peerIdentifier);
        ASSERT_TRUE (listed.has_value());
        EXPECT_EQ (listed->ipAddress, "127.0.0.1");
    }
}

INSTANTIATE_TEST_SUITE_P (RealWorld, HostScan,
                          testing::Values (ScanCase { "ThroughTheAAXBundle", describeThroughTheBundle },
                                           ScanCase { "NextToTheInstances", describeNextToTheInstances }),
                          [] (const testing::TestParamInfo<ScanCase>& p) { return std::string (p.param.name); });
} // namespace
