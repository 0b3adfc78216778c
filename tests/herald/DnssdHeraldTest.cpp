#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "RecordingListener.h"
#include "ResolveAudit.h"
#include "StaticServices.h"

#include "herald/dnssd/Herald.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

using namespace herald_tests;
using Entries = std::map<std::string, std::string>;

namespace
{
// A DNS-SD back end with a recording listener that also notes whether the table
// already held the instance when it was told.
struct Browser
{
    explicit Browser (const std::string& type) : backEnd (type)
    {
        backEnd.listeners.insert (&listener);
        listener.onEvent = [this] (const Event& event)
        {
            if (event.instance == watched)
                tableHeldIt.push_back (backEnd.instances.count (event.instance) == 1);
        };
    }

    bool has (const std::string& instance) const { return backEnd.instances.count (instance) == 1; }

    std::vector<Event> eventsFor (const std::string& instance) const
    {
        std::vector<Event> mine;
        std::copy_if (listener.events.begin(), listener.events.end(), std::back_inserter (mine),
                      [&] (const Event& e) { return e.instance == instance; });
        return mine;
    }

    herald::dnssd::Herald backEnd;
    RecordingListener listener;
    std::string watched;
    std::vector<bool> tableHeldIt; // for each event of `watched`: was it in the table when told?
};

using Events = std::vector<Event>;

//==============================================================================
using DnssdBrowsing = DnssdTest;

TEST_F (DnssdBrowsing, PeerPublishedFromTheShellIsResolvedAndRemoved)
{
    // The link's own type, as a peer announces it.
    const auto instance = uniqueName ("shell") + "::Shell Peer";
    Browser browser ("_vontrel._udp.");
    browser.watched = instance;
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));

    auto publisher = publishFromShell ("_vontrel._udp", instance, { "herald_port=6512", "k=v" });
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));

    const auto host = daemonHostName();
    ASSERT_FALSE (host.empty());
    EXPECT_EQ (browser.backEnd.instances[instance],
               (Entries { { "herald_host", host + "." }, { "herald_port", "6512" }, { "k", "v" } }));
    EXPECT_EQ (browser.eventsFor (instance), Events { added (instance) });

    publisher->stop();
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return ! browser.has (instance); }));
    EXPECT_EQ (browser.eventsFor (instance), (Events { added (instance), removed (instance) }));
    EXPECT_EQ (browser.tableHeldIt, (std::vector<bool> { true, false }));
}

TEST_F (DnssdBrowsing, TxtItemWithoutValueIsEmptyAndHeraldHostOverridesTheTarget)
{
    const auto type = uniqueType ('t');
    const auto instance = uniqueName ("txt");
    Browser browser (type);
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));

    auto publisher = publishFromShell (type, instance, { "flag", "empty=", "herald_host=elsewhere.local.", "x=a=b" });
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));

    EXPECT_EQ (browser.backEnd.instances[instance],
               (Entries { { "empty", "" }, { "flag", "" }, { "herald_host", "elsewhere.local." }, { "x", "a=b" } }));
}

TEST_F (DnssdBrowsing, SecondBeginIsPendingAndARestartEmptiesTheTable)
{
    const auto type = uniqueType ('r');
    const auto instance = uniqueName ("restart");
    auto publisher = publishFromShell (type, instance, { "herald_port=1" });

    Browser browser (type);
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));

    const auto table = browser.backEnd.instances;
    EXPECT_EQ (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces).code, herald::Result::pending);
    EXPECT_EQ (browser.backEnd.instances, table);
    EXPECT_TRUE (browser.backEnd.isBrowsing());

    browser.backEnd.endBrowsing();
    EXPECT_FALSE (browser.backEnd.isBrowsing());
    EXPECT_EQ (browser.backEnd.instances, table) << "ending keeps the table";
    EXPECT_EQ (browser.backEnd.browse (0).code, -65537);

    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    EXPECT_TRUE (browser.backEnd.instances.empty());

    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));
    EXPECT_EQ (browser.eventsFor (instance), (Events { added (instance), added (instance) }));
}

//==============================================================================
// Avahi's library resolves an instance only once its host has an address. An instance
// whose host has none yet cannot be resolved in the poll that finds it: it is resolved
// on a later poll, once the address is announced, as long as the instance still is.
struct LateAddressCase
{
    const char* description;
    // From the first poll that found the instance to the announcement of its host's
    // address. Avahi's library gives a resolution up after about 5 s.
    std::chrono::milliseconds addressAfter;
};

class DnssdLateAddress : public DnssdTest, public testing::WithParamInterface<LateAddressCase>
{
protected:
    // Browses until the instance has been reported and its resolution has waited its
    // time in vain.
    void findButNotResolve (Browser& browser)
    {
        ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds (3))
            browser.backEnd.browse (50);

        ASSERT_FALSE (browser.has (instance)) << "resolved without an address for its host";
        ASSERT_TRUE (browser.listener.events.empty());
    }

    // Names of each case's own: the daemon may still answer for the last case's.
    static inline int cases = 0;
    const std::string tag = std::to_string (++cases);
    const std::string type = uniqueType (static_cast<char> ('k' + cases));
    const std::string host = uniqueName ("late-host-" + tag) + ".local";
    const std::string instance = uniqueName ("late-" + tag);
};

TEST_P (DnssdLateAddress, AResolutionThatCouldNotAnswerIsTakenInOnALaterPoll)
{
    auto publisher = avahiPublish ({ "-s", "-H", host, instance, type, "7777", "herald_port=6512" });
    Browser browser (type);
    ASSERT_NO_FATAL_FAILURE (findButNotResolve (browser));

    const auto addressDue = std::chrono::steady_clock::now() + GetParam().addressAfter;
    while (std::chrono::steady_clock::now() < addressDue)
        browser.backEnd.browse (50);
    // Without the reverse record, which cases running at once would all claim.
    auto address = avahiPublish ({ "-a", "-R", host, "127.0.0.5" });

    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }, 15000));
    EXPECT_EQ (browser.backEnd.instances[instance], (Entries { { "herald_host", host + "." }, { "herald_port", "6512" } }));
    EXPECT_EQ (browser.listener.events, Events { added (instance) });
}

INSTANTIATE_TEST_SUITE_P (
    Resolutions, DnssdLateAddress,
    testing::Values (LateAddressCase { "WhileTheFirstStillWaits", std::chrono::milliseconds (0) },
                     LateAddressCase { "AfterTheLibraryGaveTheFirstUp", std::chrono::milliseconds (4000) }),
    [] (const testing::TestParamInfo<LateAddressCase>& p) { return std::string (p.param.description); });

TEST_F (DnssdLateAddress, AnInstanceGoneBeforeItsHostHadAnAddressIsNotResolved)
{
    auto publisher = avahiPublish ({ "-s", "-H", host, instance, type, "7777" });
    Browser browser (type);
    ASSERT_NO_FATAL_FAILURE (findButNotResolve (browser));

    publisher->stop();
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return ! browser.listener.events.empty(); }));
    const auto goneAt = std::chrono::steady_clock::now();
    const auto begunBeforeRemoval = ResolveAudit::begunFor (instance);
    auto address = avahiPublish ({ "-a", "-R", host, "127.0.0.5" });

    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds (3))
        browser.backEnd.browse (50);

    EXPECT_FALSE (browser.has (instance));
    EXPECT_EQ (browser.listener.events, Events { removed (instance) });
    // Its resolution was tried, and is not tried again once it has gone: the daemon
    // would not answer, but each try would take a place among those under way. The
    // back end never waits as long as ten seconds between two tries.
    EXPECT_GT (begunBeforeRemoval, 0);
    const auto triedAgain = [&] { return ResolveAudit::begunFor (instance) != begunBeforeRemoval; };
    const auto untilTenSecondsAfter = std::chrono::duration_cast<std::chrono::milliseconds> (
        goneAt + std::chrono::seconds (10) - std::chrono::steady_clock::now());
    EXPECT_FALSE (browseUntil (browser.backEnd, triedAgain, static_cast<int> (untilTenSecondsAfter.count())));
    EXPECT_EQ (ResolveAudit::openNow(), 0);
}

// Many instances appear at once on a network, and none of their hosts has an address
// yet: the polls that take them in, on the host's message thread, wait for their
// resolutions together instead of once for each; each poll is short, and says so when
// instances are left that have not had a first try, so that the next comes soon. The one
// among them that answers is listed within a few of them.
TEST_F (DnssdLateAddress, APollThatFindsManyInstancesWaitsForTheirResolutionsOnce)
{
    constexpr int unanswerable = 12;
    const auto unanswerableInstance = [&] (int i) { return instance + "-" + std::to_string (i); };
    const auto answering = uniqueName ("answering-" + tag);

    // Started all at once rather than one after the other's probing.
    std::vector<std::unique_ptr<quorvel::test::RunningProgram>> publishers;
    for (int i = 0; i < unanswerable; ++i)
        publishers.push_back (std::make_unique<quorvel::test::RunningProgram> (
            "avahi-publish", std::vector<std::string> { "-s", "-H", uniqueName ("nowhere-" + tag + "-" + std::to_string (i)) + ".local",
                                                        unanswerableInstance (i), type, "7777" }));
    publishers.push_back (std::make_unique<quorvel::test::RunningProgram> (
        "avahi-publish", std::vector<std::string> { "-s", answering, type, "7777", "herald_port=6512" }));

    // The daemon knows every instance before the browse begins, so that the first poll
    // finds them all.
    std::vector<std::string> all { answering };
    for (int i = 0; i < unanswerable; ++i)
        all.push_back (unanswerableInstance (i));
    ASSERT_TRUE (avahiBrowseReports (type, all));
    ASSERT_FALSE (avahiBrowseLine (type, answering).empty());

    Browser browser (type);
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    std::this_thread::sleep_for (std::chrono::seconds (3));

    // As the discovery manager polls: again soon while the last poll left something.
    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point then)
    { return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - then).count(); };
    long long pollMs = 0;
    long long longestPollMs = 0;
    int polls = 0;
    for (bool more = true; more && polls < 20; ++polls)
    {
        const auto pollStarted = Clock::now();
        const auto outcome = browser.backEnd.browse (0);
        pollMs += msSince (pollStarted);
        longestPollMs = std::max (longestPollMs, static_cast<long long> (msSince (pollStarted)));
        EXPECT_TRUE (outcome || outcome.code == herald::Result::pending) << outcome.getString();
        more = outcome.code == herald::Result::pending;
        if (more)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
    std::cout << polls << " polls, " << pollMs << " ms in all, the longest " << longestPollMs << " ms\n";

    EXPECT_TRUE (browser.has (answering));
    EXPECT_EQ (browser.backEnd.instances.size(), 1u);
    // A wait of 100 ms for each would hold the caller 1200 ms or more.
    EXPECT_LT (pollMs, 600);
    // Tens of milliseconds for each.
    EXPECT_LT (longestPollMs, 100);
}

// An announcer that reports hundreds of instances and never answers for them. The
// resolutions under way stay within the back end's bound, and so do the threads that
// Avahi's library spends on them; yet every instance has its turn: one among them that
// answers is listed, and so is one reported while all of them are being tried again.
TEST_F (DnssdLateAddress, HundredsThatNeverAnswerKeepTheResolutionsBoundedAndEachHasItsTurn)
{
    using Clock = std::chrono::steady_clock;
    constexpr int unanswerable = 200;
    const auto unanswerableInstance = [&] (int i) { return instance + "-" + std::to_string (i); };
    const auto answering = uniqueName ("among-" + tag);
    const auto reportedLater = uniqueName ("later-" + tag);

    // Started all at once; the daemon knows every instance before the browse begins.
    std::vector<std::unique_ptr<quorvel::test::RunningProgram>> publishers;
    std::vector<std::string> all { answering };
    for (int i = 0; i < unanswerable; ++i)
    {
        publishers.push_back (std::make_unique<quorvel::test::RunningProgram> (
            "avahi-publish", std::vector<std::string> { "-s", "-H", uniqueName ("nowhere-" + tag + "-" + std::to_string (i)) + ".local",
                                                        unanswerableInstance (i), type, "7777" }));
        all.push_back (unanswerableInstance (i));
    }
    publishers.push_back (std::make_unique<quorvel::test::RunningProgram> (
        "avahi-publish", std::vector<std::string> { "-s", answering, type, "7777", "herald_port=6512" }));
    ASSERT_TRUE (avahiBrowseReports (type, all, 30000));

    const auto threads = []
    {
        const std::filesystem::directory_iterator tasks ("/proc/self/task");
        return static_cast<int> (std::distance (begin (tasks), end (tasks)));
    };
    const auto threadsBefore = threads();
    int mostThreads = threadsBefore;
    long long longestPollMs = 0;

    // Polls without waiting, as the discovery manager does, one right after the other.
    Browser browser (type);
    const auto pollUntil = [&] (const std::function<bool()>& done, std::chrono::seconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (! done())
        {
            if (Clock::now() >= deadline)
                return false;

            const auto pollStarted = Clock::now();
            browser.backEnd.browse (0);
            longestPollMs = std::max (longestPollMs, static_cast<long long> (std::chrono::duration_cast<std::chrono::milliseconds> (
                                                         Clock::now() - pollStarted).count()));
            mostThreads = std::max (mostThreads, threads());
        }
        return true;
    };
    const auto msSince = [] (Clock::time_point then)
    { return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - then).count(); };

    ResolveAudit::restartHighWaterMark();
    const auto browseBegun = Clock::now();
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    EXPECT_TRUE (pollUntil ([&] { return browser.has (answering); }, std::chrono::seconds (10)));
    const auto answeringListedMs = msSince (browseBegun);
    const auto begun = ResolveAudit::begun();
    const auto begunBeforeAnswering = std::distance (begun.begin(), std::find (begun.begin(), begun.end(), answering));

    // Each has its first turn, while those that went before are tried again.
    const auto everyOneTried = [&]
    {
        for (int i = 0; i < unanswerable; ++i)
            if (ResolveAudit::begunFor (unanswerableInstance (i)) == 0)
                return false;
        return true;
    };
    ASSERT_TRUE (pollUntil (everyOneTried, std::chrono::seconds (15)));
    const auto everyOneTriedMs = msSince (browseBegun);

    auto later = publishFromShell (type, reportedLater, { "herald_port=6512" });
    const auto laterEstablished = Clock::now();
    EXPECT_TRUE (pollUntil ([&] { return browser.has (reportedLater); }, std::chrono::seconds (5)));
    const auto laterListedMs = msSince (laterEstablished);

    std::cout << unanswerable << " that never answer: the one among them that answers listed " << answeringListedMs
              << " ms after the browse began, " << begunBeforeAnswering << " resolutions begun before its first; every one tried after "
              << everyOneTriedMs << " ms; one reported later listed " << laterListedMs
              << " ms after its announcement was established; longest poll " << longestPollMs << " ms; at most "
              << ResolveAudit::mostOpenAtOnce() << " resolutions and " << mostThreads - threadsBefore << " threads more at once\n";

    // Eight open at once, at most, whatever the network announces.
    EXPECT_LE (ResolveAudit::mostOpenAtOnce(), 8);
    // The browse's thread and one for each resolution under way.
    EXPECT_LE (mostThreads - threadsBefore, 1 + 8);
    EXPECT_EQ (browser.listener.events, (Events { added (answering), added (reportedLater) }));
}

//==============================================================================
// A crowd that appears at once, and goes at once: the service has far more to say than
// one poll may take in, and the listener's work for each event is longer than the gap
// between two of them. Each poll holds its caller (the host's message thread) for tens of
// milliseconds at most and says when it left something for the next; the polls that
// follow take in the rest, so that every instance is added once and removed once.
using DnssdPollTime = DnssdTest;

TEST_F (DnssdPollTime, ACrowdAppearingAndGoingIsTakenInOverShortPolls)
{
    ASSERT_TRUE (quorvel::test::StaticServices::available()) << "needs the daemon of scripts/with-test-services.sh";
    using Clock = std::chrono::steady_clock;
    constexpr int crowd = 200;
    const auto type = uniqueType ('p');

    std::vector<quorvel::test::StaticServices::Instance> announced;
    std::vector<std::string> names;
    for (int i = 0; i < crowd; ++i)
    {
        announced.push_back ({ uniqueName ("crowd-" + std::to_string (i)), type });
        names.push_back (announced.back().name);
    }

    // Established before the browse begins, and past the daemon's repeated announcements
    // of them, so that it is not busy with registrations of its own (which remote
    // announcers do not cost it) while the back end asks it: they appear to the browse all
    // at once, as a network's do when the host joins it.
    quorvel::test::StaticServices services ("poll-time");
    ASSERT_TRUE (services.announce (announced));
    ASSERT_TRUE (avahiBrowseReports (type, names, 30000));
    std::this_thread::sleep_for (std::chrono::seconds (5));

    Browser browser (type);
    browser.listener.onEvent = [] (const Event&) { std::this_thread::sleep_for (std::chrono::milliseconds (5)); };
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));

    // As the discovery manager polls: without waiting, and again soon.
    long long longestPollMs = 0;
    int pollsThatLeftSomething = 0;
    const auto pollUntil = [&] (const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (30);
        while (! done())
        {
            if (Clock::now() >= deadline)
                return false;

            const auto started = Clock::now();
            const auto outcome = browser.backEnd.browse (0);
            longestPollMs = std::max (longestPollMs, static_cast<long long> (std::chrono::duration_cast<std::chrono::milliseconds> (
                                                         Clock::now() - started).count()));
            pollsThatLeftSomething += outcome.code == herald::Result::pending ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
    };

    EXPECT_TRUE (pollUntil ([&] { return browser.backEnd.instances.size() == crowd; }));
    const auto appearingLongestMs = std::exchange (longestPollMs, 0);
    const auto appearingLeftSomething = std::exchange (pollsThatLeftSomething, 0);

    ASSERT_TRUE (services.withdraw());
    EXPECT_TRUE (pollUntil ([&] { return browser.backEnd.instances.empty() && browser.listener.events.size() == 2 * crowd; }));

    std::cout << crowd << " appearing: longest poll " << appearingLongestMs << " ms, " << appearingLeftSomething
              << " polls left something; going: longest poll " << longestPollMs << " ms, " << pollsThatLeftSomething
              << " polls left something\n";

    // Tens of milliseconds: well under a tenth of a second, where taking in everything
    // at once would hold the caller a second and more.
    EXPECT_LT (appearingLongestMs, 100);
    EXPECT_LT (longestPollMs, 100);
    EXPECT_GT (appearingLeftSomething, 0);
    EXPECT_GT (pollsThatLeftSomething, 0);

    for (const auto& instance : announced)
        EXPECT_EQ (browser.eventsFor (instance.name), (Events { added (instance.name), removed (instance.name) })) << instance.name;
}

//==============================================================================
using DnssdAnnouncing = DnssdTest;

TEST_F (DnssdAnnouncing, OwnAnnouncementIsSeenByAvahiBrowseAndByASecondBackEnd)
{
    const auto type = uniqueType ('o');
    const auto instance = uniqueName ("own") + "::Own";
    const std::string tooLong (300, 'x');

    herald::dnssd::Herald announcer (type);
    announcer.data = { { "herald_port", "6512" }, { "k", "v" }, { "long", tooLong } };

    testing::internal::CaptureStderr();
    EXPECT_EQ (announcer.announce (7000, instance).code, herald::Result::success);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE (announcer.isAnnounced());

    // One TXT item holds 255 bytes: "long=" leaves room for 250 of the value.
    const std::string cut (250, 'x');

    const auto line = avahiBrowseLine (type, instance);
    ASSERT_FALSE (line.empty());
    EXPECT_NE (line.find (";7000;"), std::string::npos) << line;
    EXPECT_NE (line.find ("\"herald_port=6512\""), std::string::npos) << line;
    EXPECT_NE (line.find ("\"k=v\""), std::string::npos) << line;
    EXPECT_NE (line.find ("\"long=" + cut + "\""), std::string::npos) << line;

    Browser browser (type);
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));
    EXPECT_EQ (browser.backEnd.instances[instance],
               (Entries { { "herald_host", daemonHostName() + "." },
                          { "herald_port", "6512" },
                          { "k", "v" },
                          { "long", cut } }));

    announcer.withdraw();
    EXPECT_FALSE (announcer.isAnnounced());
    ASSERT_TRUE (browseUntil (browser.backEnd, [&] { return ! browser.has (instance); }));
    EXPECT_EQ (browser.eventsFor (instance), (Events { added (instance), removed (instance) }));
}

TEST_F (DnssdAnnouncing, UpdatedRecordIsWhatANewBrowserResolves)
{
    const auto type = uniqueType ('u');
    const auto instance = uniqueName ("update");
    herald::dnssd::Herald announcer (type);
    announcer.data = { { "herald_port", "1" } };
    ASSERT_TRUE (announcer.announce (7000, instance));

    const auto resolvedNow = [&]
    {
        Browser browser (type);
        EXPECT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
        EXPECT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));
        return browser.backEnd.instances[instance];
    };

    EXPECT_EQ (resolvedNow()["herald_port"], "1");

    announcer.data = { { "herald_port", "2" }, { "extra", "e" } };
    testing::internal::CaptureStderr();
    announcer._updateRecord();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    // The daemon announces the new record a moment later; until then it may answer
    // from the old one.
    Entries resolved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while ((resolved = resolvedNow())["herald_port"] != "2" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    EXPECT_EQ (resolved["herald_port"], "2");
    EXPECT_EQ (resolved["extra"], "e");
}

TEST_F (DnssdAnnouncing, SecondAnnounceIsPendingAndWithdrawAllowsANewOne)
{
    const auto type = uniqueType ('w');
    const auto instance = uniqueName ("twice");
    herald::dnssd::Herald announcer (type);

    ASSERT_TRUE (announcer.announce (7000, instance));
    EXPECT_EQ (announcer.announce (7001, instance + "-other").code, herald::Result::pending);
    EXPECT_TRUE (announcer.isAnnounced());

    announcer.withdraw();
    EXPECT_FALSE (announcer.isAnnounced());
    announcer.withdraw();

    EXPECT_EQ (announcer.announce (7002, instance).code, herald::Result::success);
    EXPECT_TRUE (announcer.isAnnounced());
    EXPECT_NE (avahiBrowseLine (type, instance).find (";7002;"), std::string::npos);
}

TEST_F (DnssdAnnouncing, NameConflictReturnsItsCodeAndLeavesItUnannounced)
{
    const auto type = uniqueType ('c');
    const auto instance = uniqueName ("clash");
    auto publisher = publishFromShell (type, instance, {});

    herald::dnssd::Herald announcer (type);
    testing::internal::CaptureStderr();
    const auto result = announcer.announce (7000, instance);
    const auto written = testing::internal::GetCapturedStderr();

    EXPECT_EQ (result.code, -65548);
    EXPECT_FALSE (announcer.isAnnounced());
    expectWarningLine (written, "DNSServiceRegister returned: name conflict (-65548)");
}

//==============================================================================
using DnssdEventLoop = DnssdTest;

TEST_F (DnssdEventLoop, InterruptedWaitWritesALineAndWaitsTheFullTimeAgain)
{
    struct sigaction action {};
    action.sa_handler = [] (int) {}; // no SA_RESTART: the wait returns EINTR
    struct sigaction previous {};
    ASSERT_EQ (sigaction (SIGUSR1, &action, &previous), 0);

    // A type of its own, so that nothing answers the browse.
    Browser browser (uniqueType ('i'));
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    browser.backEnd.browse (200);

    // The signal is sent 300 ms into the wait, counted from when the wait begins rather
    // than from when the thread starts: on a loaded machine a thread may start late.
    const auto mainThread = pthread_self();
    std::atomic<bool> waitBegins { false };
    std::thread interrupter ([mainThread, &waitBegins]
    {
        while (! waitBegins)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        pthread_kill (mainThread, SIGUSR1);
    });

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    waitBegins = true;
    const auto result = browser.backEnd.browse (1000);
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto written = testing::internal::GetCapturedStderr();
    interrupter.join();
    sigaction (SIGUSR1, &previous, nullptr);

    EXPECT_EQ (result.code, herald::Result::success);
    expectWarningLine (written, "Select error: Interrupted system call (4)");
    EXPECT_GE (waited, std::chrono::milliseconds (1300)) << "the wait after the interruption is a full one";
    EXPECT_TRUE (browser.backEnd.isBrowsing());
}

// Avahi's library hands over what the daemon said one step at a time, from a thread of
// its own. A poll that must not wait takes in what has arrived within its time, and says
// when the service may have more (it was told of instances), so that its caller polls
// again soon: the list keeps up however much the daemon has to say between two timed
// polls.
TEST_F (DnssdEventLoop, APollThatMustNotWaitTakesInEveryWaitingReply)
{
    const auto type = uniqueType ('w');
    std::vector<std::unique_ptr<quorvel::test::RunningProgram>> publishers;
    for (int i = 0; i < 4; ++i)
        publishers.push_back (publishFromShell (type, uniqueName ("waiting" + std::to_string (i)), { "herald_port=6512" }));

    // The daemon knows every instance before the browse begins, so that what it has to
    // say is all said shortly after.
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE (avahiBrowseLine (type, uniqueName ("waiting" + std::to_string (i))).empty());

    Browser browser (type);
    ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    // Long enough for the daemon to have answered, also on a loaded machine; nothing is
    // taken in meanwhile.
    std::this_thread::sleep_for (std::chrono::seconds (3));

    // As the discovery manager polls: again soon while the last poll said there is more.
    auto outcome = browser.backEnd.browse (0);
    int polls = 1;
    for (; outcome.code == herald::Result::pending && polls < 20; ++polls)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
        outcome = browser.backEnd.browse (0);
    }
    std::cout << polls << " polls\n";

    EXPECT_TRUE (outcome) << outcome.getString();
    EXPECT_EQ (browser.backEnd.instances.size(), publishers.size());
}

// Descriptors past FD_SETSIZE: the sockets of both references get numbers that
// select()'s set cannot hold.
TEST_F (DnssdEventLoop, SocketsPastTheSelectSetSizeWork)
{
    rlimit limit {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &limit), 0);
    const auto previous = limit;
    limit.rlim_cur = std::min<rlim_t> (std::max<rlim_t> (limit.rlim_cur, 4 * FD_SETSIZE), limit.rlim_max);
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &limit), 0);
    ASSERT_GT (limit.rlim_cur, static_cast<rlim_t> (2 * FD_SETSIZE)) << "cannot open enough descriptors here";

    std::vector<int> filler;
    while (filler.empty() || (filler.back() >= 0 && filler.back() < FD_SETSIZE + 16))
        filler.push_back (open ("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE (filler.back(), FD_SETSIZE);

    {
        const auto type = uniqueType ('h');
        const auto instance = uniqueName ("highfd");
        herald::dnssd::Herald announcer (type);
        announcer.data = { { "herald_port", "6512" } };
        EXPECT_TRUE (announcer.announce (7000, instance));

        Browser browser (type);
        ASSERT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
        EXPECT_TRUE (browseUntil (browser.backEnd, [&] { return browser.has (instance); }));
        EXPECT_EQ (browser.backEnd.instances[instance]["herald_port"], "6512");
    }

    for (const int fd : filler)
        close (fd);
    setrlimit (RLIMIT_NOFILE, &previous);
}
}
