#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "DnssdTest.h"
#include "Eventually.h"
#include "HostedEditor.h"
#include "MessagePump.h"
#include "ProcessThreads.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RealWorldChecks.h"
#include "SavedState.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using namespace quorvel::test;

constexpr int instanceCount = 16;
constexpr long long hangMs = 2000;
// Far above what the message thread's work takes here (tens of milliseconds at most):
// a switch that sat out a receive task's 500 ms poll, or a host-name lookup that no one
// answers, would show as a wait of this length or more.
constexpr long long messageThreadWaitLimitMs = 500;

std::string projectOfTrack (int track) { return "/Volumes/Sessions/Album/Track " + std::to_string (track + 1) + ".vtp"; }

class ManyInstances : public herald_tests::DnssdTest
{
protected:
    const std::string peerIdentifier = herald_tests::uniqueName ("many-instances-peer");
    const std::string peersProject = "/Volumes/Sessions/Album/Master.vtp";
};

// A session with sixteen tracks, each with an instance linked to its own project in the
// same peer: every instance finds the peer, asks it for its project and shows what the
// peer has open; making and releasing all of them stays quick and leaves no thread behind.
TEST_F (ManyInstances, SixteenInstancesAllLinkToTheSamePeer)
{
    // Publishing its project as seldom as the plug-in publishes its periodic message, the
    // peer leaves every instance's receive task in full polls.
    AnnouncedPeer peer ({ "127.0.0.1", peerIdentifier, "Live Room", peersProject, "3", {} });
    ASSERT_TRUE (peer.isAnnounced()) << peer.output();

    // The framework's timer thread lives while any timer runs; this one keeps it through
    // the count, so that only the instances' own threads come and go.
    struct IdleTimer : juce::Timer
    {
        void timerCallback() override {}
    } idleTimer;
    idleTimer.startTimer (60000);
    pumpMessagesFor (100);
    const auto threadsBefore = threadsOfThisProcess().size();

    std::vector<std::unique_ptr<QuorvelAudioProcessor>> processors;
    const auto constructionStarted = Clock::now();
    for (int i = 0; i < instanceCount; ++i)
        processors.push_back (std::make_unique<QuorvelAudioProcessor>());
    const auto constructionMs = millisecondsSince (constructionStarted);

    for (auto& processor : processors)
        ASSERT_TRUE (QuorvelLinkTestAccess (*processor).waitForSockets (std::chrono::seconds (5)));

    // The send and the receive task, ZeroMQ's I/O and reaper threads, and the thread of
    // Avahi's library behind the browse. The lookup of the peer's host name runs on a
    // thread shared by every instance and ends with its answer, so the count is taken
    // once it has settled to the instances' own.
    const auto threadsPerInstanceNow = [&]
    { return static_cast<double> (threadsOfThisProcess().size() - threadsBefore) / instanceCount; };
    EXPECT_TRUE (eventually ([&] { return threadsPerInstanceNow() <= 5.0; }, std::chrono::seconds (5)))
        << threadsPerInstanceNow() << " threads per instance";
    const auto threadsPerInstance = threadsPerInstanceNow();

    std::vector<std::unique_ptr<HostedEditor>> editors;
    for (int i = 0; i < instanceCount; ++i)
    {
        editors.push_back (std::make_unique<HostedEditor> (*processors[(size_t) i]));
        restoreState (*processors[(size_t) i], peerIdentifier, "Live Room", fromUTF8 (projectOfTrack (i)));
    }

    const auto allAsked = [&]
    {
        for (int i = 0; i < instanceCount; ++i)
            if (peer.countPrinted (openRequestLine (projectOfTrack (i))) == 0)
                return false;
        return true;
    };
    const auto restored = Clock::now();
    const auto longestWaitMs = longestWaitOfPostedFunctionsMs (patienceMs, allAsked);
    ASSERT_TRUE (allAsked()) << peer.output();
    const auto allAskedMs = millisecondsSince (restored);

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return std::all_of (editors.begin(), editors.end(), [&] (const auto& editor)
                                                            { return editor->currentProjectLabel().getTooltip() == fromUTF8 (peersProject); });
                                    },
                                    patienceMs));

    // Another peer appears on the network: every instance lists it, and none moves its
    // link or asks its own peer again, which can know nothing of the newcomer.
    const auto askedOnce = peer.outputMark();
    const auto otherIdentifier = herald_tests::uniqueName ("other-peer");
    const auto allListIt = [&]
    {
        return std::all_of (processors.begin(), processors.end(), [&] (const auto& processor)
        {
            const auto listed = listedService (*processor, otherIdentifier);
            return listed.has_value() && listed->ipAddress.isNotEmpty();
        });
    };
    const auto appeared = Clock::now();
    auto otherPeer = herald_tests::publishFromShell ("_vontrel._udp", otherIdentifier + "::Other Room", { "herald_port=6512" });
    const auto longestWaitAfterwardsMs = longestWaitOfPostedFunctionsMs (patienceMs, allListIt);
    ASSERT_TRUE (allListIt());
    std::cout << "another peer appeared: all " << instanceCount << " instances listed it after " << millisecondsSince (appeared)
              << " ms; longest wait of a posted function meanwhile: " << longestWaitAfterwardsMs << " ms\n";
    // What a load posted meanwhile would have sent reaches the peer well within this.
    pumpMessagesFor (1000);
    for (int i = 0; i < instanceCount; ++i)
        EXPECT_EQ (peer.countPrinted (openRequestLine (projectOfTrack (i)), askedOnce), 0u) << "track " << i << "\n" << peer.output();

    editors.clear();
    long long longestDestructionMs = 0;
    const auto destructionStarted = Clock::now();
    for (auto& processor : processors)
    {
        const auto started = Clock::now();
        processor.reset();
        longestDestructionMs = std::max (longestDestructionMs, millisecondsSince (started));
    }
    const auto destructionMs = millisecondsSince (destructionStarted);

    std::cout << instanceCount << " instances: constructed in " << constructionMs << " ms, destroyed in " << destructionMs
              << " ms (longest " << longestDestructionMs << " ms); " << threadsPerInstance
              << " threads per instance; all asked for their projects " << allAskedMs
              << " ms after the restore, with the longest wait of a posted function " << longestWaitMs << " ms\n";
    EXPECT_LT (longestDestructionMs, hangMs);
    EXPECT_LT (longestWaitMs, messageThreadWaitLimitMs);
    EXPECT_LT (longestWaitAfterwardsMs, messageThreadWaitLimitMs);
    EXPECT_TRUE (eventually ([&] { return threadsOfThisProcess().size() == threadsBefore; }, std::chrono::seconds (5)))
        << threadsOfThisProcess().size() << " threads, " << threadsBefore << " before";
}
} // namespace
