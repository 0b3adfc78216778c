#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "DnssdTest.h"
#include "Eventually.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "RealWorldChecks.h"
#include "RecordingListener.h"
#include "ResolveAudit.h"
#include "RunningProgram.h"
#include "SavedState.h"

#include "herald/dnssd/Herald.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <net/if.h>

// A machine that reaches its network through two interfaces, as one with both wired and
// wireless networking does: scripts/with-two-interfaces.sh runs each case in a network
// namespace with two veth interfaces, d0 and d1, whose avahi-daemon reports every service
// of the machine once on each. One of them going down, as Wi-Fi drops for a moment, takes
// nothing from the list.

namespace
{
using namespace quorvel::test;
using herald_tests::added;
using herald_tests::removed;
using Events = std::vector<herald_tests::Event>;

class TwoInterfaces : public testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("QUORVEL_INTERFACES") == nullptr)
            GTEST_SKIP() << "needs the two interfaces of scripts/with-two-interfaces.sh";
        herald_tests::silenceCompatibilityNotice();
    }

    static void setInterface (const std::string& interface, bool up)
    {
        RunningProgram ip ("ip", { "link", "set", interface, up ? "up" : "down" });
        const auto status = ip.waitForExit (std::chrono::seconds (10));
        ASSERT_TRUE (status.has_value() && *status == 0) << ip.errors();
    }

    // Until the daemon reports the instance on exactly these interfaces.
    void expectReportedOn (const std::set<std::string>& interfaces) const
    {
        ASSERT_TRUE (herald_tests::avahiBrowseReportsOn (type, instance, interfaces, 20000));
    }

    bool browseUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return herald_tests::browseUntil (backEnd, done, timeoutMs);
    }

    // Long enough for what the daemon reported to have reached the back end.
    void browseFor (int milliseconds)
    {
        (void) browseUntil ([] { return false; }, milliseconds);
    }

    bool has (const std::string& name) const { return backEnd.instances.count (name) == 1; }

    void startBrowsing()
    {
        backEnd.listeners.insert (&listener);
        ASSERT_TRUE (backEnd.beginBrowsing (herald::Herald::allInterfaces));
    }

    const std::string type = herald_tests::uniqueType ('2');
    const std::string instance = herald_tests::uniqueName ("both") + "::On Both";
    herald::dnssd::Herald backEnd { type };
    herald_tests::RecordingListener listener;
};

// Reported on both, the instance is added once. One interface going and coming back
// changes nothing that the listeners see; only when neither reports it is it removed, once.
TEST_F (TwoInterfaces, AnInstanceOnBothIsOneInstanceUntilNeitherReportsIt)
{
    auto publisher = herald_tests::publishFromShell (type, instance, { "herald_port=6512" });
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    ASSERT_NO_FATAL_FAILURE (startBrowsing());

    ASSERT_TRUE (browseUntil ([&] { return has (instance); }));
    browseFor (3000);
    EXPECT_EQ (listener.events, Events { added (instance) });
    const auto entries = backEnd.instances[instance];

    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", false));
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0" }));
    browseFor (3000);
    EXPECT_TRUE (has (instance)) << "gone with one of two interfaces";
    EXPECT_EQ (listener.events, Events { added (instance) });

    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", true));
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    browseFor (3000);
    EXPECT_EQ (listener.events, Events { added (instance) });
    EXPECT_EQ (backEnd.instances[instance], entries);

    ASSERT_NO_FATAL_FAILURE (setInterface ("d0", false));
    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", false));
    ASSERT_TRUE (browseUntil ([&] { return ! has (instance); }));
    browseFor (3000);
    EXPECT_EQ (listener.events, (Events { added (instance), removed (instance) }));
}

// An instance whose host has no address yet is being resolved through one interface when
// that interface goes: its resolution goes on at once through the other, which still
// reports it, and no try asks through the one that went. Once the host has an address,
// the instance is listed.
TEST_F (TwoInterfaces, AResolutionGoesOnThroughTheInterfaceThatStillReportsTheInstance)
{
    const auto host = herald_tests::uniqueName ("later-host") + ".local";
    auto publisher = herald_tests::avahiPublish ({ "-s", "-H", host, instance, type, "7777", "herald_port=6512" });
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    ASSERT_NO_FATAL_FAILURE (startBrowsing());

    ASSERT_TRUE (browseUntil ([&] { return ! herald_tests::ResolveAudit::interfacesFor (instance).empty(); }));
    const auto firstTry = herald_tests::ResolveAudit::interfacesFor (instance).front();
    char name[IF_NAMESIZE] = {};
    ASSERT_NE (if_indextoname (firstTry, name), nullptr);
    const std::string lost = name;
    const auto triesBefore = herald_tests::ResolveAudit::interfacesFor (instance).size();

    ASSERT_NO_FATAL_FAILURE (setInterface (lost, false));
    const auto lostAt = Clock::now();
    // Before the library would give up the try through the interface that went (about 5 s).
    EXPECT_TRUE (browseUntil ([&] { return herald_tests::ResolveAudit::interfacesFor (instance).size() > triesBefore; }, 4000));
    const auto triedAgainMs = millisecondsSince (lostAt);

    auto address = herald_tests::avahiPublish ({ "-a", "-R", host, "10.214.7.7" });
    EXPECT_TRUE (browseUntil ([&] { return has (instance); }));

    const auto tries = herald_tests::ResolveAudit::interfacesFor (instance);
    std::cout << "tried again " << triedAgainMs << " ms after " << lost << " went; " << tries.size() << " tries in all\n";
    for (auto t = tries.begin() + static_cast<std::ptrdiff_t> (triesBefore); t != tries.end(); ++t)
        EXPECT_NE (*t, firstTry) << "a try through the interface that went";
    EXPECT_EQ (listener.events, Events { added (instance) });
}

// An instance that does not answer, reported on both: each try that the library gives up
// (after about 5 s) is followed by one through the other interface.
TEST_F (TwoInterfaces, TriesOfAnInstanceThatDoesNotAnswerTakeTurnsThroughItsInterfaces)
{
    const auto host = herald_tests::uniqueName ("silent-host") + ".local";
    auto publisher = herald_tests::avahiPublish ({ "-s", "-H", host, instance, type, "7777" });
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    ASSERT_NO_FATAL_FAILURE (startBrowsing());

    ASSERT_TRUE (browseUntil ([&] { return herald_tests::ResolveAudit::interfacesFor (instance).size() >= 3; }, 30000));
    const auto tries = herald_tests::ResolveAudit::interfacesFor (instance);
    EXPECT_NE (tries[0], tries[1]);
    EXPECT_NE (tries[1], tries[2]);
    EXPECT_TRUE (listener.events.empty());
}

// The daemon goes and comes back: the new browse reports the instance on both
// interfaces again, and it is one instance still, resolved again once and removed
// once when neither interface reports it any more.
TEST_F (TwoInterfaces, AfterTheDaemonIsBackTheInstanceIsOneInstanceStill)
{
    // Announced again by itself once the daemon is back.
    auto publisher = herald_tests::avahiPublish ({ "--no-fail", "-s", instance, type, "7777", "herald_port=6512" });
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    ASSERT_NO_FATAL_FAILURE (startBrowsing());
    ASSERT_TRUE (browseUntil ([&] { return has (instance); }));
    browseFor (3000);

    const auto daemon = static_cast<pid_t> (std::atoi (std::getenv ("QUORVEL_AVAHI_PID")));
    ASSERT_GT (daemon, 0);
    ASSERT_EQ (::kill (daemon, SIGTERM), 0);
    ASSERT_TRUE (eventually ([&] { return ! herald_tests::daemonReachable(); }, std::chrono::seconds (10)));
    browseFor (1000);

    RunningProgram daemonAgain (std::getenv ("QUORVEL_AVAHI_START"), {});
    ASSERT_TRUE (eventually (herald_tests::daemonReachable, std::chrono::seconds (15))) << daemonAgain.errors();
    ASSERT_NO_FATAL_FAILURE (expectReportedOn ({ "d0", "d1" }));
    // Past the time the new browse has to report again what was found before.
    browseFor (7000);
    EXPECT_TRUE (has (instance));
    EXPECT_EQ (listener.events, (Events { added (instance), added (instance) }));

    ASSERT_NO_FATAL_FAILURE (setInterface ("d0", false));
    browseFor (3000);
    EXPECT_TRUE (has (instance));
    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", false));
    ASSERT_TRUE (browseUntil ([&] { return ! has (instance); }));
    browseFor (2000);
    EXPECT_EQ (listener.events, (Events { added (instance), added (instance), removed (instance) }));
}

// A reopened document whose peer is reached through two interfaces, one of which goes
// for a while and comes back, as Wi-Fi drops for a moment: the peer stays listed, and it
// is asked to open the project once, at the start.
TEST_F (TwoInterfaces, ARestoredProcessorAsksItsPeerOnceWhileOneInterfaceGoesAndComesBack)
{
    const std::string peerIdentifier = herald_tests::uniqueName ("studio-b");
    const std::string savedProject = "/Volumes/Sessions/Two Ways In.vtp";

    QuorvelAudioProcessor processor;
    restoreState (processor, fromUTF8 (peerIdentifier), "Studio B", fromUTF8 (savedProject));

    // On every address of the machine, announced under its host name.
    AnnouncedPeer peer ({ "", peerIdentifier, "Studio B", "/Volumes/Sessions/Mixdown.vtp", "0.5", "" });
    ASSERT_TRUE (peer.isAnnounced()) << peer.output();
    const auto request = openRequestLine (savedProject);
    ASSERT_TRUE (peer.pumpUntilPrinted (request, patienceMs)) << peer.output();
    pumpMessagesFor (3000);

    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", false));
    pumpMessagesFor (5000);
    EXPECT_TRUE (listedService (processor, peerIdentifier).has_value()) << "gone with one of two interfaces";

    ASSERT_NO_FATAL_FAILURE (setInterface ("d1", true));
    pumpMessagesFor (8000);

    EXPECT_TRUE (listedService (processor, peerIdentifier).has_value());
    EXPECT_EQ (peer.countPrinted (request), 1u) << peer.output();
}
} // namespace
