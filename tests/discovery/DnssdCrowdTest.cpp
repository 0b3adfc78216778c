#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "MessagePump.h"
#include "RunningProgram.h"
#include "ResolveAudit.h"
#include "StaticServices.h"
#include "ZeroConfManager.h"

#include "herald/dnssd/Herald.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Crowds on the real avahi-daemon, announced from service files: many plug-in instances
// in one process next to hundreds of announcers. ResolveAudit counts the resolutions open
// in the process.

using namespace herald_tests;
using quorvel::test::StaticServices;
using Clock = std::chrono::steady_clock;

namespace
{
long long millisecondsSince (Clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - then).count();
}

bool lists (const ZeroConfManager& manager, const std::string& uuid)
{
    return std::any_of (manager.services.begin(), manager.services.end(),
                        [&] (const ZeroConfService& s) { return s.uuid == juce::String (uuid); });
}

class DnssdCrowd : public DnssdTest
{
protected:
    void SetUp() override
    {
        DnssdTest::SetUp();
        if (! IsSkipped() && ! StaticServices::available())
            GTEST_FAIL() << "needs the daemon of scripts/with-test-services.sh";
    }

    // Instances whose hosts no one announces an address for: announced, never answered,
    // as instances that vanished without a goodbye stay in the daemon's cache.
    std::vector<StaticServices::Instance> unanswerable (int count) const
    {
        std::vector<StaticServices::Instance> crowd;
        for (int i = 0; i < count; ++i)
            crowd.push_back ({ uniqueName ("stale-" + std::to_string (i)), type,
                               uniqueName ("gone-host-" + std::to_string (i)) + ".local" });
        return crowd;
    }

    static std::vector<std::string> namesOf (const std::vector<StaticServices::Instance>& instances)
    {
        std::vector<std::string> names;
        for (const auto& instance : instances)
            names.push_back (instance.name);
        return names;
    }

    const std::string type = uniqueType ('d');
    StaticServices services { "crowd" };
};

// Sixteen plug-in instances in one host, next to two hundred instances that never answer
// and one that does. The resolutions open in the process stay within the one bound of
// eight that all of them share, and every instance has its turns: none is kept from the
// one that answers by the places that the others' stale instances hold.
TEST_F (DnssdCrowd, SixteenManagersShareEightResolutionsAndEachListsTheOneThatAnswers)
{
    constexpr int managerCount = 16;
    auto crowd = unanswerable (200);
    const auto answering = uniqueName ("answers");
    // On the daemon's own host, which answers.
    crowd.push_back ({ answering, type });
    ASSERT_TRUE (services.announce (crowd));
    ASSERT_TRUE (avahiBrowseReports (type, namesOf (crowd), 60000));

    ResolveAudit::restartHighWaterMark();
    const auto started = Clock::now();

    std::vector<std::unique_ptr<ZeroConfManager>> managers;
    for (int i = 0; i < managerCount; ++i)
    {
        managers.push_back (std::make_unique<ZeroConfManager> (juce::String (type)));
        managers.back()->startBrowsing();
    }

    const auto listedByAll = quorvel::test::pumpMessagesUntil (
        [&] { return std::all_of (managers.begin(), managers.end(), [&] (const auto& m) { return lists (*m, answering); }); },
        150000);
    const auto listedMs = millisecondsSince (started);

    int listing = 0;
    for (const auto& manager : managers)
        listing += lists (*manager, answering) ? 1 : 0;

    std::cout << listing << " of " << managerCount << " listed the one that answers after " << listedMs << " ms; "
              << ResolveAudit::begun().size() << " resolutions begun, at most " << ResolveAudit::mostOpenAtOnce()
              << " open at once\n";

    EXPECT_TRUE (listedByAll);
    EXPECT_EQ (listing, managerCount);
    EXPECT_LE (ResolveAudit::mostOpenAtOnce(), 8);

    managers.clear();
    EXPECT_EQ (ResolveAudit::openNow(), 0);
}

// Back ends polled on several threads at once, as a host's threads make and release
// plug-in instances (whose first poll runs on the constructing thread) while the message
// thread polls the others: the one bound holds across all of them, each back end has its
// turns, and every place comes back when they go.
TEST_F (DnssdCrowd, BackEndsPolledOnSeveralThreadsAtOnceShareTheBound)
{
    constexpr int threadCount = 4;
    const auto crowd = unanswerable (60);
    ASSERT_TRUE (services.announce (crowd));
    ASSERT_TRUE (avahiBrowseReports (type, namesOf (crowd), 60000));

    ResolveAudit::restartHighWaterMark();

    std::vector<std::unique_ptr<ZeroConfManager>> onMessageThread;
    for (int i = 0; i < 4; ++i)
    {
        onMessageThread.push_back (std::make_unique<ZeroConfManager> (juce::String (type)));
        onMessageThread.back()->startBrowsing();
    }

    std::atomic<int> running { threadCount };
    std::vector<int> begunOnThread (threadCount, 0);
    std::vector<std::thread> hostThreads;
    for (int t = 0; t < threadCount; ++t)
    {
        hostThreads.emplace_back ([&, t]
        {
            // Two back ends one after the other, each polled for a while and released here.
            for (int round = 0; round < 2; ++round)
            {
                auto backEnd = std::make_unique<herald::dnssd::Herald> (type);
                backEnd->beginBrowsing (herald::Herald::allInterfaces);
                for (const auto until = Clock::now() + std::chrono::seconds (3); Clock::now() < until;)
                {
                    backEnd->browse (0);
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
                begunOnThread[static_cast<size_t> (t)] += ResolveAudit::begunBy (backEnd.get()) > 0 ? 1 : 0;
                backEnd.reset();
            }
            --running;
        });
    }

    quorvel::test::pumpMessagesUntil ([&] { return running == 0; }, 60000);
    for (auto& thread : hostThreads)
        thread.join();

    std::cout << ResolveAudit::begun().size() << " resolutions begun, at most " << ResolveAudit::mostOpenAtOnce()
              << " open at once\n";
    EXPECT_LE (ResolveAudit::mostOpenAtOnce(), 8);
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ (begunOnThread[static_cast<size_t> (t)], 2) << "thread " << t;

    onMessageThread.clear();
    EXPECT_EQ (ResolveAudit::openNow(), 0);
}

// Two back ends of one process, polled as their managers poll them: the first browses a
// type whose instances never answer and holds every place for them, the second a type
// with one instance that answers. The second has its turn soon: a place is given up for
// it, and kept for it until it comes to take it.
class DnssdTurns : public DnssdCrowd
{
protected:
    explicit DnssdTurns (int staleCount) : stale (unanswerable (staleCount)) {}

    void SetUp() override
    {
        DnssdCrowd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        ASSERT_TRUE (services.announce (stale));
        ASSERT_TRUE (answeringService.announce ({ { answering, answeringType } }));
        ASSERT_TRUE (avahiBrowseReports (type, namesOf (stale), 60000));
        ASSERT_TRUE (avahiBrowseReports (answeringType, { answering }, 60000));
        ResolveAudit::restartHighWaterMark();

        ASSERT_TRUE (holding.beginBrowsing (herald::Herald::allInterfaces));
        ASSERT_TRUE (pollUntil ([] { return ResolveAudit::openNow() == 8; }, { &holding }));
    }

    // Polls each back end in turn, as their managers do while they catch up.
    static bool pollUntil (const std::function<bool()>& done, const std::vector<herald::dnssd::Herald*>& backEnds,
                           std::chrono::seconds patience = std::chrono::seconds (30))
    {
        for (const auto end = Clock::now() + patience; ! done();)
        {
            if (Clock::now() >= end)
                return false;
            for (auto* backEnd : backEnds)
                backEnd->browse (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        return true;
    }

    int staleTried() const
    {
        int tried = 0;
        for (const auto& instance : stale)
            tried += ResolveAudit::begunFor (instance.name) > 0 ? 1 : 0;
        return tried;
    }

    const std::vector<StaticServices::Instance> stale;
    const std::string answeringType = uniqueType ('a');
    const std::string answering = uniqueName ("peer-of-the-other");
    StaticServices answeringService { "answering" };
    herald::dnssd::Herald holding { type };
    herald::dnssd::Herald waiting { answeringType };
};

// Every instance of the first is under way, past its turn, and it has nothing else in
// line: it keeps its places while no one else needs them, and gives one up as soon as the
// other back end waits.
class DnssdTurnsHeld : public DnssdTurns
{
protected:
    DnssdTurnsHeld() : DnssdTurns (8) {}
};

TEST_F (DnssdTurnsHeld, AnotherBackEndsStaleInstancesGiveAPlaceUpForItsPeer)
{
    // Past their first turns; they answer no more than before.
    ASSERT_TRUE (pollUntil ([] { return false; }, { &holding }, std::chrono::seconds (1)) == false);
    ASSERT_EQ (ResolveAudit::openNow(), 8);

    ASSERT_TRUE (waiting.beginBrowsing (herald::Herald::allInterfaces));
    const auto started = Clock::now();
    EXPECT_TRUE (pollUntil ([&] { return waiting.instances.count (answering) == 1; }, { &holding, &waiting }));
    const auto listedMs = millisecondsSince (started);

    std::cout << "the other's peer listed after " << listedMs << " ms\n";
    // Long before Avahi's library gives up a resolution by itself (after about 5 s).
    EXPECT_LT (listedMs, 2000);
    EXPECT_LE (ResolveAudit::mostOpenAtOnce(), 8);
}

// The first has far more not tried yet than there are places, and takes every place that
// comes free for them: one is kept for the other back end, which has its turn long before
// the first has tried them all.
class DnssdTurnsCrowded : public DnssdTurns
{
protected:
    DnssdTurnsCrowded() : DnssdTurns (200) {}
};

TEST_F (DnssdTurnsCrowded, AnotherBackEndsInstancesNotTriedYetDoNotKeepItsPeerWaiting)
{
    ASSERT_TRUE (waiting.beginBrowsing (herald::Herald::allInterfaces));
    EXPECT_TRUE (pollUntil ([&] { return waiting.instances.count (answering) == 1; }, { &holding, &waiting }));
    const auto triedMeanwhile = staleTried();

    std::cout << "the other's peer listed when " << triedMeanwhile << " of " << stale.size() << " had been tried\n";
    EXPECT_LT (triedMeanwhile, 100);
    EXPECT_LE (ResolveAudit::mostOpenAtOnce(), 8);
}

// A crowd that goes at once, while the work for each event on the message thread (here
// the delegate's, made longer than the gap between two events) adds up to far more than
// a poll may take: the message thread is never held for long, and the manager polls again
// soon while the back end has more, so that the list keeps up with the daemon, instead of
// taking in a poll's share every 2 s.
TEST_F (DnssdCrowd, AManagerKeepsUpWithAFloodInShortPollsSoonAfterOneAnother)
{
    constexpr int crowdSize = 200;
    std::vector<StaticServices::Instance> crowd;
    for (int i = 0; i < crowdSize; ++i)
        crowd.push_back ({ uniqueName ("leaving-" + std::to_string (i)), type });

    struct SlowDelegate : ZeroConfManager::Delegate
    {
        void zeroConfServicesChanged() override { std::this_thread::sleep_for (std::chrono::milliseconds (5)); }
    } delegate;

    ZeroConfManager manager { juce::String (type) };
    manager.setDelegate (&delegate);
    manager.startBrowsing();

    ASSERT_TRUE (services.announce (crowd));
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return manager.services.size() == crowdSize; }, 60000));

    // The daemon's own pace, as another of its clients sees it: it reports a crowd that
    // goes over several seconds.
    quorvel::test::RunningProgram watcher ("avahi-browse", { "-p", type });
    const auto reported = [&] (const std::string& what)
    {
        watcher.readWritten();
        const auto& lines = watcher.output();
        int count = lines.rfind (what, 0) == 0 ? 1 : 0;
        for (auto at = lines.find ("\n" + what); at != std::string::npos; at = lines.find ("\n" + what, at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return reported ("+;") == crowdSize; }, 30000));
    // The answers of the hosts' look-ups come and go meanwhile.
    quorvel::test::pumpMessagesFor (2000);

    // One function posted to the message thread after another, each as soon as the last
    // has run; the longest that one waited is how long the message thread was held.
    ASSERT_TRUE (services.withdraw());
    const auto withdrawn = Clock::now();
    Clock::time_point allReported {};
    Clock::duration longestWait {};
    while (! (manager.services.empty() && allReported != Clock::time_point {}) && Clock::now() - withdrawn < std::chrono::seconds (90))
    {
        auto ran = std::make_shared<std::atomic<bool>> (false);
        const auto posted = Clock::now();
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        quorvel::test::pumpMessagesUntil ([&] { return ran->load(); }, 60000);
        longestWait = std::max (longestWait, Clock::now() - posted);

        if (allReported == Clock::time_point {} && reported ("-;") == crowdSize)
            allReported = Clock::now();
    }
    const auto emptied = Clock::now();
    const auto lagMs = std::chrono::duration_cast<std::chrono::milliseconds> (emptied - allReported).count();
    const auto longestWaitMs = std::chrono::duration_cast<std::chrono::milliseconds> (longestWait).count();

    std::cout << crowdSize << " gone: the daemon reported the last " << millisecondsSince (withdrawn) - lagMs
              << " ms after they were withdrawn, the list was empty " << lagMs << " ms after that; a posted function waited "
              << longestWaitMs << " ms at most\n";
    EXPECT_TRUE (manager.services.empty());
    ASSERT_NE (allReported, Clock::time_point {});
    // A second of the delegate's work in all, begun by the first poll after the daemon
    // reported, up to 2 s later, with a pause after each poll: a few seconds, where a
    // poll's share (eight events) every 2 s would take most of a minute.
    EXPECT_LT (lagMs, 10000);
    // Tens of milliseconds: a poll's, and one event's work past it.
    EXPECT_LT (longestWaitMs, 100);
}
} // namespace
