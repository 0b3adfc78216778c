#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "Eventually.h"
#include "MessagePump.h"
#include "RealWorldChecks.h"
#include "RecordingListener.h"
#include "RunningProgram.h"
#include "SavedState.h"
#include "TwoHostsTest.h"

#include "herald/dnssd/Herald.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace quorvel::test;

constexpr long long hangMs = 2000;

/** The plug-in host's avahi-daemon, which the script started, stopped and started again. */
class DaemonStopped : public TwoHostsTest
{
protected:
    static bool hasEnded (pid_t pid)
    {
        // A daemon that has ended but that its parent has not yet reaped counts as ended.
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        if (! std::getline (stat, line))
            return true;
        const auto state = line.find (") ");
        return state == std::string::npos || line[state + 2] == 'Z';
    }

    static void stopDaemon()
    {
        const auto pid = static_cast<pid_t> (std::atoi (environment ("QUORVEL_AVAHI_PID").c_str()));
        ASSERT_GT (pid, 0);
        ASSERT_EQ (::kill (pid, SIGTERM), 0);
        ASSERT_TRUE (eventually ([pid] { return hasEnded (pid); }, std::chrono::seconds (10)));
    }

    static std::unique_ptr<RunningProgram> startDaemonAgain()
    {
        auto daemon = std::make_unique<RunningProgram> (environment ("QUORVEL_AVAHI_START"), std::vector<std::string> {});
        EXPECT_TRUE (eventually (herald_tests::daemonReachable, std::chrono::seconds (15))) << daemon->errors();
        return daemon;
    }

    /** The lines written, each checked to be a warning line of the DNS-SD back end (which
        names its source relative to the project). */
    static std::vector<std::string> warningMessages (const std::string& written)
    {
        static const std::regex form ("^(Source/herald/dnssd/Herald\\.cpp):([0-9]+): (.*)$");
        std::vector<std::string> messages;
        std::istringstream lines (herald_tests::withoutLibraryNotices (written));

        for (std::string line; std::getline (lines, line);)
        {
            std::smatch parts;
            EXPECT_TRUE (std::regex_match (line, parts, form)) << "not a warning line: " << line;
            messages.push_back (parts.size() > 3 ? parts[3].str() : line);
        }
        return messages;
    }
};

// The daemon goes while the plug-in runs: the browse reports its error, and nothing else
// changes, since the list and the link do not depend on the daemon once found. When the
// daemon is back, the instance browses again: the peer, restarted meanwhile on a machine
// that has moved to another address, is found there and asked for the project again.
TEST_F (DaemonStopped, WhileLinkedTheListAndTheLinkStayAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE (startLinkedSession());
    const auto listedBefore = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (listedBefore.has_value());
    const auto servicesBefore = processor->zeroConfManager->services.size();

    testing::internal::CaptureStderr();
    stopDaemon();
    const auto longestWaitMs = longestWaitOfPostedFunctionsMs (7000);
    const auto written = testing::internal::GetCapturedStderr();

    std::cout << "written after the daemon stopped:\n" << written
              << "longest wait of a posted function: " << longestWaitMs << " ms\n";
    EXPECT_LT (longestWaitMs, hangMs);
    const auto messages = warningMessages (written);
    EXPECT_NE (std::find (messages.begin(), messages.end(), "Browse callback error: -65537"), messages.end()) << written;
    // Each poll tries to browse again meanwhile, and says nothing more of it.
    EXPECT_EQ (messages.size(), 1u) << written;

    ASSERT_EQ (processor->zeroConfManager->services.size(), servicesBefore);
    const auto listedAfter = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (listedAfter.has_value());
    EXPECT_EQ (listedAfter->ipAddress, listedBefore->ipAddress);

    editor->currentProjectLabel().setTooltip ({});
    const auto mark = peer->outputMark();
    EXPECT_TRUE (peer->pumpUntilPrinted ("periodic message", patienceMs, mark)) << peer->output();
    EXPECT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));

    // Meanwhile the peer crashes and its machine is given another address, as a laptop
    // that changes networks is.
    peer->crash();
    // The old one goes first: the kernel drops the addresses added after an address of
    // the same network along with it.
    ASSERT_EQ (runOnPeerHost ({ "ip", "addr", "del", peerAddress + "/24", "dev", "veth0" }), 0);
    ASSERT_EQ (runOnPeerHost ({ "ip", "addr", "add", movedPeerAddress + "/24", "dev", "veth0" }), 0);

    // The daemon comes back and the peer restarts.
    auto daemon = startDaemonAgain();
    testing::internal::CaptureStderr();
    const auto daemonBack = Clock::now();
    peer = startPeer (peersProject, movedPeerAddress);

    ASSERT_TRUE (peer->pumpUntilPrinted (openRequestLine (savedProject), patienceMs)) << peer->output();
    const auto askedMs = millisecondsSince (daemonBack);
    const auto listedAgain = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (listedAgain.has_value());
    EXPECT_EQ (listedAgain->ipAddress, juce::String (movedPeerAddress));
    EXPECT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));
    {
        const std::lock_guard<std::mutex> lock (processor->settingsMutex);
        EXPECT_EQ (processor->connectedServiceUUID, juce::String (peerIdentifier));
    }

    // A processor made now finds it as well.
    QuorvelAudioProcessor madeAfterwards;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return listedService (madeAfterwards, peerIdentifier).has_value(); }, patienceMs));
    const auto writtenAfterwards = testing::internal::GetCapturedStderr();
    std::cout << "daemon back to the open-project request at the peer's new address: " << askedMs << " ms\n"
              << "written after the daemon came back:\n" << writtenAfterwards;
    EXPECT_TRUE (warningMessages (writtenAfterwards).empty());
}

// While the daemon is away, one of two instances announced on the other machine goes.
// Once the daemon is back and the browse has begun again, the one still announced is
// reported and resolved again and stays; the one that went is removed, but not before
// the new browse has had its time to report it again.
TEST_F (DaemonStopped, WhatIsNotReportedAgainOnceItIsBackIsRemoved)
{
    const auto publishOnPeerHost = [] (const std::string& instance)
    {
        auto publisher = std::make_unique<RunningProgram> (
            environment ("QUORVEL_PEER_HOST_RUN"),
            std::vector<std::string> { "avahi-publish", "-s", instance, "_vontrel._udp", "7777", "herald_port=6512" });
        EXPECT_TRUE (publisher->waitForErrors ("Established under name", std::chrono::seconds (10))) << publisher->errors();
        return publisher;
    };
    const auto staying = herald_tests::uniqueName ("staying") + "::Staying";
    const auto going = herald_tests::uniqueName ("going") + "::Going";
    auto stayingPublisher = publishOnPeerHost (staying);
    auto goingPublisher = publishOnPeerHost (going);

    herald::dnssd::Herald backEnd ("_vontrel._udp.");
    herald_tests::RecordingListener listener;
    backEnd.listeners.insert (&listener);
    const auto has = [&] (const std::string& instance) { return backEnd.instances.count (instance) == 1; };
    const auto eventsFor = [&] (const std::string& instance, size_t from)
    {
        std::vector<herald_tests::Event> events;
        std::copy_if (listener.events.begin() + static_cast<std::ptrdiff_t> (from), listener.events.end(),
                      std::back_inserter (events), [&] (const auto& event) { return event.instance == instance; });
        return events;
    };

    ASSERT_TRUE (backEnd.beginBrowsing (herald::Herald::allInterfaces));
    ASSERT_TRUE (herald_tests::browseUntil (backEnd, [&] { return has (staying) && has (going); }, 15000));

    testing::internal::CaptureStderr();
    stopDaemon();
    // Polled meanwhile, the back end sees its browse dropped and cannot begin it again.
    for (const auto until = Clock::now() + std::chrono::seconds (1); Clock::now() < until;)
        backEnd.browse (50);
    goingPublisher->stop();
    auto daemon = startDaemonAgain();
    const auto eventsBefore = listener.events.size();
    const auto daemonBack = Clock::now();

    ASSERT_TRUE (herald_tests::browseUntil (backEnd, [&] { return ! has (going); }, 15000));
    const auto removedMs = millisecondsSince (daemonBack);
    const auto written = testing::internal::GetCapturedStderr();
    std::cout << "the instance that went was removed " << removedMs << " ms after the daemon was back\n";

    // Five seconds from when the browse began again, which was after the daemon was back.
    EXPECT_GE (removedMs, 5000);
    EXPECT_TRUE (has (staying));
    EXPECT_EQ (eventsFor (staying, eventsBefore), std::vector<herald_tests::Event> { herald_tests::added (staying) });
    EXPECT_EQ (eventsFor (going, eventsBefore), std::vector<herald_tests::Event> { herald_tests::removed (going) });
    EXPECT_EQ (warningMessages (written), std::vector<std::string> { "Browse callback error: -65537" });
}

// A host loads the plug-in while no daemon runs and the daemon starts later, as when the
// session opens before the system has finished starting: the instance finds the peer
// once the daemon runs, links to it and asks it for the project.
TEST_F (DaemonStopped, AProcessorMadeWhileItIsDownFindsThePeerOnceItRuns)
{
    stopDaemon();
    testing::internal::CaptureStderr();
    processor = std::make_unique<QuorvelAudioProcessor>();
    editor = std::make_unique<HostedEditor> (*processor);
    restoreState (*processor, peerIdentifier, peerName, fromUTF8 (savedProject));
    pumpMessagesFor (3000);
    EXPECT_TRUE (processor->zeroConfManager->services.empty());

    auto daemon = startDaemonAgain();
    const auto daemonBack = Clock::now();
    peer = startPeer (peersProject);

    ASSERT_TRUE (peer->pumpUntilPrinted (openRequestLine (savedProject), patienceMs)) << peer->output();
    const auto askedMs = millisecondsSince (daemonBack);
    const auto written = testing::internal::GetCapturedStderr();
    std::cout << "daemon started to the open-project request: " << askedMs << " ms\n";

    const auto listed = listedService (*processor, peerIdentifier);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->ipAddress, juce::String (peerAddress));
    EXPECT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));
    // Said once, when the instance was made; the tries that followed said nothing.
    EXPECT_EQ (warningMessages (written), std::vector<std::string> { "DNSServiceDiscovery error: -65537 for _vontrel._udp. on  all " });
}

// A host loads the plug-in while no daemon runs: the instance starts at once, says why
// it cannot browse, and lists nothing; its polls write nothing more.
TEST_F (DaemonStopped, AProcessorMadeWithoutItStartsQuicklyAndFindsNothing)
{
    peer = startPeer (peersProject);
    // The framework's first fonts and windowing come with the first processor; only what
    // the missing daemon costs is measured.
    std::make_unique<QuorvelAudioProcessor>().reset();
    stopDaemon();

    testing::internal::CaptureStderr();
    const auto constructionStarted = Clock::now();
    processor = std::make_unique<QuorvelAudioProcessor>();
    const auto constructionMs = millisecondsSince (constructionStarted);
    pumpMessagesFor (5000);
    const auto written = testing::internal::GetCapturedStderr();

    herald_tests::expectWarningLine (herald_tests::withoutLibraryNotices (written),
                                     "DNSServiceDiscovery error: -65537 for _vontrel._udp. on  all ");
    EXPECT_TRUE (processor->zeroConfManager->services.empty());

    const auto destructionStarted = Clock::now();
    processor.reset();
    const auto destructionMs = millisecondsSince (destructionStarted);
    std::cout << "without a daemon: processor constructed in " << constructionMs << " ms, destroyed in " << destructionMs
              << " ms\n";
    EXPECT_LT (constructionMs, hangMs);
    EXPECT_LT (destructionMs, hangMs);
}
} // namespace
