/*
 * Tests the in-process test back end. Announcers and browsers are separate herald::test::Herald
 * objects, and a browse reports to that browser's listeners what has been announced or withdrawn
 * since its last browse, filling its instances table as it goes. Browser pairs a back end with a
 * RecordingListener and returns one browse's events, and announcer() makes a back end announced on
 * port 6512. The tests cover the order of events, names, duplicates, renames, calls made from
 * inside a callback and announcers on several threads.
 */
#include <gtest/gtest.h>

#include "RecordingListener.h"

#include "herald/TestHerald.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace herald_tests;
using Entries = std::map<std::string, std::string>;

namespace
{
// A test back end with a recording listener attached.
struct Browser
{
    Browser() { backEnd.listeners.insert (&listener); }

    std::vector<Event> browse()
    {
        // Cleared first, so the result holds only this browse's events.
        listener.events.clear();
        EXPECT_TRUE (backEnd.browse (0));
        return listener.events;
    }

    herald::test::Herald backEnd { herald::TEST_DRIVER };
    RecordingListener listener;
};

std::unique_ptr<herald::test::Herald> announcer (const std::string& instance, Entries data = {})
{
    auto backEnd = std::make_unique<herald::test::Herald> (herald::TEST_DRIVER);
    backEnd->data = std::move (data);
    EXPECT_TRUE (backEnd->announce (6512, instance));
    return backEnd;
}

using Events = std::vector<Event>;

//==============================================================================
TEST (TestBackEnd, SeesItsOwnInstanceAtTheFirstBrowse)
{
    Browser self;
    EXPECT_TRUE (self.backEnd.announce (1, "me"));
    EXPECT_TRUE (self.backEnd.beginBrowsing (herald::Herald::allInterfaces));

    // The second browse is empty because nothing changed between the two.
    EXPECT_EQ (self.browse(), Events { added ("me") });
    EXPECT_EQ (self.browse(), Events {});
    EXPECT_TRUE (self.backEnd.isAnnounced());
    EXPECT_TRUE (self.backEnd.isBrowsing());
}

TEST (TestBackEnd, EmptyNameIsThisMachinesHostName)
{
    // The buffer is one byte longer than the limit, so the name always ends with a zero.
    char host[1026] = {};
    ASSERT_EQ (gethostname (host, 1025), 0);

    Browser browser;
    const auto nameless = announcer ("");

    EXPECT_EQ (browser.browse(), Events { added (host) });
    EXPECT_EQ (browser.backEnd.instances.count (host), 1u);
}

TEST (TestBackEnd, FirstBrowseWithoutBeginBrowsingReportsEveryAnnouncer)
{
    const auto a = announcer ("a");
    const auto b = announcer ("b");

    Browser browser;
    EXPECT_FALSE (browser.backEnd.isBrowsing());

    auto events = browser.browse();
    // Sorted before comparing, because events follow the announcers' addresses, not their order of
    // creation.
    std::sort (events.begin(), events.end(), [] (const Event& x, const Event& y) { return x.instance < y.instance; });
    EXPECT_EQ (events, (Events { added ("a"), added ("b") }));
}

TEST (TestBackEnd, ChangesComeInAddressOrder)
{
    std::vector<std::unique_ptr<herald::test::Herald>> announcers;
    for (int i = 0; i < 8; ++i)
        announcers.push_back (announcer ("n" + std::to_string (i)));

    // The map orders the announcers by address, and &a - &announcers.front() gives each one's
    // index.
    std::map<const herald::test::Herald*, std::string> byAddress;
    for (const auto& a : announcers)
        byAddress[a.get()] = "n" + std::to_string (&a - &announcers.front());

    Events expected;
    for (const auto& entry : byAddress)
        expected.push_back (added (entry.second));

    Browser browser;
    EXPECT_EQ (browser.browse(), expected);

    // Withdraw every other one and announce a new one: removals and additions interleave by address.
    for (size_t i = 0; i < announcers.size(); i += 2)
        announcers[i]->withdraw();
    // The new announcer's address may fall anywhere among the others, so its addition is placed by
    // address among the four removals (indexes 0, 2, 4 and 6).
    announcers.push_back (announcer ("late"));
    byAddress[announcers.back().get()] = "late";

    expected.clear();
    for (const auto& entry : byAddress)
    {
        const auto* a = entry.first;
        if (a == announcers.back().get())
            expected.push_back (added ("late"));
        else if (! a->isAnnounced())
            expected.push_back (removed (entry.second));
    }

    EXPECT_EQ (browser.browse(), expected);
}

TEST (TestBackEnd, TableEntriesStartWithLocalhostAndTakeTheAnnouncersData)
{
    const auto plain = announcer ("plain");
    const auto peer = announcer ("peer", { { "herald_port", "6512" }, { "k", "v" } });
    const auto moved = announcer ("moved", { { "herald_host", "elsewhere.local." } });

    Browser browser;
    browser.browse();

    // Each entry starts as herald_host=localhost and then takes the announcer's data, so "moved"
    // keeps its own herald_host.
    EXPECT_EQ (browser.backEnd.instances,
               (std::map<std::string, Entries> {
                   { "moved", { { "herald_host", "elsewhere.local." } } },
                   { "peer", { { "herald_host", "localhost" }, { "herald_port", "6512" }, { "k", "v" } } },
                   { "plain", { { "herald_host", "localhost" } } } }));
}

TEST (TestBackEnd, TwoAnnouncersUnderOneNameGiveOneEntryAndTwoEvents)
{
    auto first = announcer ("twin", { { "who", "first" } });
    auto second = announcer ("twin", { { "who", "second" } });
    // The one with the higher address is handled last, so its data is what the table keeps.
    const auto* later = std::max (first.get(), second.get(), std::less<const herald::test::Herald*>());

    Browser browser;
    EXPECT_EQ (browser.browse(), (Events { added ("twin"), added ("twin") }));
    ASSERT_EQ (browser.backEnd.instances.size(), 1u);
    EXPECT_EQ (browser.backEnd.instances["twin"]["who"], later->data.at ("who"));

    first.reset();
    EXPECT_EQ (browser.browse(), Events { removed ("twin") });
    // The remaining twin still announces the name, so the entry stays even though a removal was
    // reported.
    EXPECT_EQ (browser.backEnd.instances.count ("twin"), 1u);
}

TEST (TestBackEnd, SecondBeginBrowsingIsPendingAndKeepsWhatWasSeen)
{
    const auto a = announcer ("a");
    Browser browser;

    EXPECT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    EXPECT_EQ (browser.browse(), Events { added ("a") });

    // Beginning again while browsing answers pending and reports nothing new.
    EXPECT_EQ (browser.backEnd.beginBrowsing (herald::Herald::localOnly).code, herald::Result::pending);
    EXPECT_EQ (browser.browse(), Events {});

    browser.backEnd.endBrowsing();
    EXPECT_FALSE (browser.backEnd.isBrowsing());
    EXPECT_EQ (browser.backEnd.instances.count ("a"), 1u) << "ending keeps the table";
    EXPECT_TRUE (browser.backEnd.beginBrowsing (herald::Herald::allInterfaces));
    // After endBrowsing and a new beginBrowsing, what was already seen is reported again as added.
    EXPECT_EQ (browser.browse(), Events { added ("a") });
}

//==============================================================================
// How an announcer that goes away is reported, by withdrawing or by being destroyed.
struct LeavingCase
{
    const char* description;
    // A plain function pointer; the case lambdas below capture nothing, so they convert to it.
    void (*leave) (std::unique_ptr<herald::test::Herald>&);
};

class TestBackEndLeaving : public testing::TestWithParam<LeavingCase>
{
};

TEST_P (TestBackEndLeaving, IsReportedWithTheNameReportedAtAdd)
{
    auto peer = announcer ("old name");
    Browser sawIt;
    sawIt.browse();

    // Renamed after sawIt reported it; a browser that never reported it follows along.
    peer->announce (0, "new name");
    Browser neverSawIt;

    GetParam().leave (peer);

    // The removal carries "old name", the name this browser reported at the add. neverSawIt never
    // reported the announcer, so it gets no event under either name.
    EXPECT_EQ (sawIt.browse(), Events { removed ("old name") });
    EXPECT_EQ (neverSawIt.browse(), Events {});
    EXPECT_TRUE (sawIt.backEnd.instances.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Ways, TestBackEndLeaving,
    testing::Values (
        LeavingCase { "Withdraw", [] (std::unique_ptr<herald::test::Herald>& p) { p->withdraw(); } },
        LeavingCase { "Destroy", [] (std::unique_ptr<herald::test::Herald>& p) { p.reset(); } }),
    [] (const testing::TestParamInfo<LeavingCase>& p) { return std::string (p.param.description); });

TEST (TestBackEnd, ReannouncedUnderAnotherNameBetweenBrowsesGivesNoEventButANewTable)
{
    const auto peer = announcer ("before");
    Browser browser;
    browser.browse();

    peer->withdraw();
    peer->announce (0, "after");

    // The same announcer is still announced, so there is no event, yet the table follows its new
    // name.
    EXPECT_EQ (browser.browse(), Events {});
    EXPECT_EQ (browser.backEnd.instances.count ("before"), 0u);
    EXPECT_EQ (browser.backEnd.instances.count ("after"), 1u);
    EXPECT_TRUE (peer->isAnnounced());
}

TEST (TestBackEnd, WithdrawingWhatIsNotAnnouncedChangesNothing)
{
    herald::test::Herald quiet (herald::TEST_DRIVER);
    quiet.withdraw();
    EXPECT_FALSE (quiet.isAnnounced());

    Browser browser;
    EXPECT_EQ (browser.browse(), Events {});
}

TEST (TestBackEnd, ListenersMayAnnounceWithdrawAndBrowseFromInsideACallback)
{
    auto first = announcer ("first");
    std::unique_ptr<herald::test::Herald> second;
    Browser other;
    Browser browser;

    // This runs inside browser's browse. Its changes reach the other browser at once (which sees
    // "second" but not the withdrawn "first") but show in this browser's events only at its next
    // browse.
    browser.listener.onEvent = [&] (const Event& event)
    {
        if (event == added ("first"))
        {
            second = announcer ("second");
            first->withdraw();
            other.backEnd.browse (0);
            browser.backEnd.announce (0, "browser");
        }
    };

    EXPECT_EQ (browser.browse(), Events { added ("first") });
    EXPECT_EQ (other.listener.events, Events { added ("second") });

    auto events = browser.browse();
    std::sort (events.begin(), events.end(), [] (const Event& x, const Event& y) { return x.instance < y.instance; });
    EXPECT_EQ (events, (Events { added ("browser"), removed ("first"), added ("second") }));
}

//==============================================================================
// Announcers on several threads while another thread browses. Whatever the interleaving,
// each announcer's events alternate added/removed, starting with added, and the end state
// is fixed.
TEST (TestBackEndThreads, AnnouncersOnSeveralThreadsWhileAnotherBrowses)
{
    // Even rounds announce everything; odd rounds withdraw the even indexes. Round 19 is odd, so
    // the last loop starts with even indexes withdrawn.
    constexpr int threads = 4;
    constexpr int perThread = 25;
    constexpr int rounds = 20;

    Browser browser;
    std::atomic<int> running { threads };
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t, &running]
        {
            std::vector<std::unique_ptr<herald::test::Herald>> mine;
            for (int i = 0; i < perThread; ++i)
            {
                mine.push_back (std::make_unique<herald::test::Herald> (herald::TEST_DRIVER));
                mine.back()->data["owner"] = std::to_string (t);
            }

            for (int round = 0; round < rounds; ++round)
                for (int i = 0; i < perThread; ++i)
                {
                    // Odd indexes are announced again under the same name in every round.
                    if (round % 2 == 0 || i % 2 != 0)
                        mine[i]->announce (0, "t" + std::to_string (t) + "-" + std::to_string (i));
                    else
                        mine[i]->withdraw();
                }

            // Leave everyone announced except one in five, which is destroyed. No back end is
            // created after this, so no address of a destroyed one comes back as another's.
            for (int i = 0; i < perThread; ++i)
                if (i % 5 != 0)
                    mine[i]->announce (0, "t" + std::to_string (t) + "-" + std::to_string (i));
                else
                    mine[i].reset();

            // Each worker counts itself done, then waits until the main thread sets running to -1,
            // so its surviving back ends live on through the checks.
            --running;
            while (running.load() >= 0)
                std::this_thread::yield();
        });

    std::vector<Event> all;
    // The main thread browses while any worker runs, then once more to catch the final state.
    while (running.load() > 0)
    {
        browser.browse();
        all.insert (all.end(), browser.listener.events.begin(), browser.listener.events.end());
    }
    browser.browse();
    all.insert (all.end(), browser.listener.events.begin(), browser.listener.events.end());

    std::map<std::string, int> present;
    for (const auto& event : all)
    {
        auto& count = present[event.instance];
        count += event.added ? 1 : -1;
        // A name's running total must stay at 0 or 1: never two adds in a row, and never a removal
        // before an add.
        ASSERT_TRUE (count == 0 || count == 1) << event.instance;
    }

    size_t expected = 0;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
        {
            const auto name = "t" + std::to_string (t) + "-" + std::to_string (i);
            // Indexes 1-4, 6-9 and so on stay announced (20 per thread, 80 in all); indexes
            // divisible by 5 were destroyed.
            EXPECT_EQ (present[name], i % 5 != 0 ? 1 : 0) << name;
            EXPECT_EQ (browser.backEnd.instances.count (name), i % 5 != 0 ? 1u : 0u) << name;
            expected += i % 5 != 0 ? 1 : 0;
        }
    EXPECT_EQ (browser.backEnd.instances.size(), expected);

    // The workers destroy their back ends as they end: all of them go.
    running = -1;
    for (auto& worker : workers)
        worker.join();

    browser.browse();
    // One removal for each of the 80 that were still announced.
    EXPECT_EQ (browser.listener.events.size(), expected);
    EXPECT_TRUE (browser.backEnd.instances.empty());
}
}
