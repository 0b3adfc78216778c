#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostLookUpAudit.h"
#include "HostNameResolver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Names that answer from the machine's own files or fail at once ("localhost", the
// ".invalid" domain, a ".local" name that Avahi rejects), and, next to the test daemon,
// ".local" names that no one answers: the daemon gives those up after 5 s.

namespace
{
using namespace std::chrono_literals;

struct CountingClient : HostNameResolver::Client
{
    void answerArrived() override { ++told; }
    std::atomic<int> told { 0 };
};

// Notes when it is told, and in which place among the clients sharing the same count.
struct OrderedClient : HostNameResolver::Client
{
    explicit OrderedClient (std::shared_ptr<std::atomic<int>> c) : count (std::move (c)) {}

    void answerArrived() override
    {
        place = ++*count;
        toldAt.push_back (std::chrono::steady_clock::now());
        ++told;
    }

    const std::shared_ptr<std::atomic<int>> count;
    std::atomic<int> place { 0 };
    std::atomic<int> told { 0 };
    // Written on the look-up thread only; read once told has been seen.
    std::vector<std::chrono::steady_clock::time_point> toldAt;
};

bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

// Long enough for a look-up that was wrongly started to have answered.
void allowAnyLookUpToAnswer() { std::this_thread::sleep_for (300ms); }

//==============================================================================
TEST (HostNameResolver, ADottedAddressIsItsOwnAnswer)
{
    HostNameResolver resolver;
    const auto client = std::make_shared<CountingClient>();

    const auto answer = resolver.addressOf ("192.0.2.17", false, client);
    EXPECT_TRUE (answer.known);
    EXPECT_EQ (answer.address, "192.0.2.17");

    allowAnyLookUpToAnswer();
    EXPECT_EQ (client->told.load(), 0);
}

struct KeptCase
{
    const char* description;
    std::string hostName;
    std::string address;
};

class KeptAnswer : public testing::TestWithParam<KeptCase>
{
};

TEST_P (KeptAnswer, IsLookedUpOnceAndThenAnsweredAtOnce)
{
    HostNameResolver resolver;
    const auto client = std::make_shared<CountingClient>();

    EXPECT_FALSE (resolver.addressOf (GetParam().hostName, false, client).known);
    ASSERT_TRUE (eventually ([&] { return client->told == 1; }));

    const auto answer = resolver.addressOf (GetParam().hostName, false, client);
    EXPECT_TRUE (answer.known);
    EXPECT_EQ (answer.address, GetParam().address);

    allowAnyLookUpToAnswer();
    EXPECT_EQ (client->told.load(), 1) << "looked up again although the answer was kept";
}

INSTANTIATE_TEST_SUITE_P (HostNameResolver, KeptAnswer,
                          testing::Values (KeptCase { "Address", "localhost", "127.0.0.1" },
                                           KeptCase { "Failure", "no-such-peer.invalid", "" }),
                          [] (const testing::TestParamInfo<KeptCase>& p) { return std::string (p.param.description); });

TEST (HostNameResolver, AFailureIsKeptForAShorterWhileThanAnAddress)
{
    HostNameResolver resolver ({ 60s, 200ms, 100ms });
    const auto found = std::make_shared<CountingClient>();
    const auto failed = std::make_shared<CountingClient>();

    resolver.addressOf ("localhost", false, found);
    resolver.addressOf ("no-such-peer.invalid", false, failed);
    ASSERT_TRUE (eventually ([&] { return found->told == 1 && failed->told == 1; }));

    std::this_thread::sleep_for (300ms);
    EXPECT_EQ (resolver.addressOf ("localhost", false, found).address, "127.0.0.1");
    EXPECT_TRUE (resolver.addressOf ("no-such-peer.invalid", false, failed).known) << "the old answer stands meanwhile";

    EXPECT_TRUE (eventually ([&] { return failed->told == 2; }));
    allowAnyLookUpToAnswer();
    EXPECT_EQ (found->told.load(), 1);
}

TEST (HostNameResolver, AnAddressKeptPastItsTimeIsLookedUpAgain)
{
    HostNameResolver resolver ({ 200ms, 60s, 100ms });
    const auto client = std::make_shared<CountingClient>();

    resolver.addressOf ("localhost", false, client);
    ASSERT_TRUE (eventually ([&] { return client->told == 1; }));
    resolver.addressOf ("localhost", false, client);
    allowAnyLookUpToAnswer();
    EXPECT_EQ (client->told.load(), 1) << "looked up again within its time";

    EXPECT_EQ (resolver.addressOf ("localhost", false, client).address, "127.0.0.1") << "the old answer stands meanwhile";
    EXPECT_TRUE (eventually ([&] { return client->told == 2; }));
}

// Asked for on every rebuild, a name that keeps failing is looked up again after 100,
// 200, then at most 300 ms here (10 s, 20 s, ... up to minutes by default).
TEST (HostNameResolver, AFailureInARowWaitsTwiceAsLongUpToALimit)
{
    HostNameResolver resolver ({ 60s, 100ms, 100ms, 300ms });
    const auto client = std::make_shared<OrderedClient> (std::make_shared<std::atomic<int>>());

    const auto end = std::chrono::steady_clock::now() + 1600ms;
    while (std::chrono::steady_clock::now() < end)
    {
        resolver.addressOf ("no-such-peer.invalid", false, client);
        std::this_thread::sleep_for (5ms);
    }

    // Whatever is under way now answers, and no new look-up starts.
    allowAnyLookUpToAnswer();
    const auto& at = client->toldAt;
    ASSERT_GE (client->told.load(), 5);

    const auto gap = [&] (std::size_t i) { return std::chrono::duration_cast<std::chrono::milliseconds> (at[i + 1] - at[i]); };
    EXPECT_GE (gap (0), 90ms);
    EXPECT_GE (gap (1), 190ms) << "not doubled";
    EXPECT_GE (gap (2), 290ms) << "not doubled";
    EXPECT_GE (gap (3), 290ms);
    EXPECT_LT (gap (2), 500ms) << "doubled past the limit";
    EXPECT_LT (gap (3), 500ms) << "doubled past the limit";
}

// The table's bound holds however many names the network brings: the name asked for
// least recently goes, and is looked up anew when it is asked for again.
TEST (HostNameResolver, PastItsBoundTheNameAskedForLeastRecentlyIsForgotten)
{
    HostNameResolver::Bounds bounds;
    bounds.namesKept = 3;
    HostNameResolver resolver ({}, bounds);
    const auto client = std::make_shared<CountingClient>();

    for (const auto* name : { "localhost", "no-such-peer-a.invalid", "no-such-peer-b.invalid" })
        resolver.addressOf (name, false, client);
    ASSERT_TRUE (eventually ([&] { return client->told == 3; }));

    // Asked for again, so that "no-such-peer-a.invalid" is now the least recent.
    EXPECT_TRUE (resolver.addressOf ("localhost", false, client).known);
    resolver.addressOf ("no-such-peer-c.invalid", false, client);
    ASSERT_TRUE (eventually ([&] { return client->told == 4; }));

    EXPECT_TRUE (resolver.addressOf ("localhost", false, client).known);
    EXPECT_TRUE (resolver.addressOf ("no-such-peer-b.invalid", false, client).known);
    EXPECT_TRUE (resolver.addressOf ("no-such-peer-c.invalid", false, client).known);
    EXPECT_FALSE (resolver.addressOf ("no-such-peer-a.invalid", false, client).known) << "kept past the bound";
}

// Past the bound, a name that one client lists waits while other clients' names hold every
// place (none gives way to another listed name); once one of those has lost its last
// client, the one waiting is told, asks again and has the place.
struct PlaceCase
{
    const char* name;
    bool holderGoes;
};

void PrintTo (const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceFreed : public herald_tests::DnssdTest, public testing::WithParamInterface<PlaceCase>
{
};

TEST_P (PlaceFreed, GoesToTheClientThatWaitedForOne)
{
    HostNameResolver::Bounds bounds;
    bounds.namesKept = 2;
    HostNameResolver resolver ({}, bounds);
    auto holder = std::make_shared<CountingClient>();
    const auto waiter = std::make_shared<CountingClient>();
    // Names Avahi rejects: they fail at once.
    const std::vector<std::string> held { "bad..held-one.local", "bad..held-two.local" };
    const std::string waiting = "bad..waiting.local";

    resolver.namesInUse (holder, held);
    for (const auto& name : held)
        resolver.addressOf (name, false, holder);
    ASSERT_TRUE (eventually ([&] { return holder->told == 2; }));

    resolver.namesInUse (waiter, { waiting });
    EXPECT_FALSE (resolver.addressOf (waiting, false, waiter).known);
    allowAnyLookUpToAnswer();
    EXPECT_EQ (waiter->told.load(), 0) << "looked up past the bound";
    EXPECT_TRUE (resolver.addressOf (held.back(), false, holder).known) << "a listed name gave way to another";

    if (GetParam().holderGoes)
    {
        // Seen gone when any client next tells its names.
        holder.reset();
        resolver.namesInUse (std::make_shared<CountingClient>(), {});
    }
    else
    {
        resolver.namesInUse (holder, { held.front() });
    }

    ASSERT_TRUE (eventually ([&] { return waiter->told == 1; })) << "not told of the place";
    resolver.namesInUse (waiter, { waiting });
    resolver.addressOf (waiting, false, waiter);
    EXPECT_TRUE (eventually ([&] { return resolver.addressOf (waiting, false, waiter).known; })) << "still waits";
}

INSTANTIATE_TEST_SUITE_P (HostNameResolver, PlaceFreed,
                          testing::Values (PlaceCase { "ItsNameLeftOut", false }, PlaceCase { "ItsClientGone", true }),
                          [] (const testing::TestParamInfo<PlaceCase>& p) { return std::string (p.param.name); });

// A peer announced anew may have moved: its host is looked up again unless the answer
// is so recent that it came from that same announcement, seen by another instance.
TEST (HostNameResolver, AFreshAnswerIsLookedUpAgainOnlyWhenItIsNotRecent)
{
    HostNameResolver resolver ({ 60s, 60s, 200ms });
    const auto client = std::make_shared<CountingClient>();

    resolver.addressOf ("localhost", false, client);
    ASSERT_TRUE (eventually ([&] { return client->told == 1; }));

    EXPECT_TRUE (resolver.addressOf ("localhost", true, client).known);
    allowAnyLookUpToAnswer();
    EXPECT_EQ (client->told.load(), 1);

    EXPECT_EQ (resolver.addressOf ("localhost", true, client).address, "127.0.0.1");
    EXPECT_TRUE (eventually ([&] { return client->told == 2; }));
}

TEST (HostNameResolver, EveryClientWaitingForALookUpIsToldOnce)
{
    HostNameResolver resolver;
    const auto one = std::make_shared<CountingClient>();
    const auto other = std::make_shared<CountingClient>();

    resolver.addressOf ("localhost", false, one);
    resolver.addressOf ("localhost", false, one);
    resolver.addressOf ("localhost", false, other);

    EXPECT_TRUE (eventually ([&] { return one->told == 1 && other->told == 1; }));
    allowAnyLookUpToAnswer();
    EXPECT_EQ (one->told.load(), 1);
    EXPECT_EQ (other->told.load(), 1);
}

//==============================================================================
class UnanswerableName : public herald_tests::DnssdTest
{
protected:
    // A name of each case's own: the daemon remembers for a while that no one answered.
    static inline int cases = 0;
    const std::string ghost = herald_tests::uniqueName ("ghost-" + std::to_string (++cases)) + ".local";
};

TEST_F (UnanswerableName, HoldsUpNoOtherName)
{
    HostNameResolver resolver;
    const auto waitingForGhost = std::make_shared<CountingClient>();
    const auto waitingForPeer = std::make_shared<CountingClient>();
    const auto peer = herald_tests::daemonHostName();
    ASSERT_FALSE (peer.empty());

    const auto asked = std::chrono::steady_clock::now();
    resolver.addressOf (ghost, false, waitingForGhost);
    resolver.addressOf (peer, false, waitingForPeer);
    EXPECT_LT (std::chrono::steady_clock::now() - asked, 100ms) << "the asker waited";

    ASSERT_TRUE (eventually ([&] { return waitingForPeer->told == 1; }, 1s));
    EXPECT_EQ (resolver.addressOf (peer, false, nullptr).address, "127.0.0.1");
    EXPECT_EQ (waitingForGhost->told.load(), 0) << "answered while no one answers it";
    EXPECT_FALSE (resolver.addressOf (ghost, false, nullptr).known);

    ASSERT_TRUE (eventually ([&] { return waitingForGhost->told == 1; }, 15s));
    const auto answer = resolver.addressOf (ghost, false, nullptr);
    EXPECT_TRUE (answer.known);
    EXPECT_EQ (answer.address, "");
}

// A plug-in released while a look-up is under way, or the host quitting: the look-up's
// answer reaches no client that has gone, and the resolver goes without waiting for it.
TEST_F (UnanswerableName, ALookUpUnderWayHoldsUpNeitherTheEndOfItsResolverNorItsClient)
{
    auto resolver = std::make_unique<HostNameResolver>();
    auto client = std::make_shared<CountingClient>();
    const std::weak_ptr<CountingClient> gone = client;

    const auto asked = std::chrono::steady_clock::now();
    resolver->addressOf (ghost, false, client);
    // Well into the look-up, which no one answers for seconds.
    std::this_thread::sleep_for (200ms);
    client.reset();
    EXPECT_TRUE (gone.expired());
    EXPECT_FALSE (resolver->addressOf (ghost, false, nullptr).known);

    resolver.reset();
    // The daemon gives a name that no one answers up 5 s after it was asked: a resolver
    // that waited for the look-up would end no sooner. Letting go of the daemon's client
    // is a call to the daemon of its own, which has taken over a second under
    // ThreadSanitizer on a loaded machine (the tool names a lock-order report inside the
    // bus library each time, before it finds it suppressed).
    EXPECT_LT (std::chrono::steady_clock::now() - asked, 4s) << "waited for a look-up that no one answers";
}

// nss-mdns would hold a stdio stream's lock while the daemon waits for an answer, and
// every fflush (NULL) in the process, a host's scripting popen among them, with it.
TEST_F (UnanswerableName, FlushingEveryStreamMeanwhileWaitsForNothing)
{
    HostNameResolver resolver;
    const auto client = std::make_shared<CountingClient>();

    resolver.addressOf (ghost, false, client);
    std::this_thread::sleep_for (300ms);

    const auto flushed = std::chrono::steady_clock::now();
    std::fflush (nullptr);
    EXPECT_LT (std::chrono::steady_clock::now() - flushed, 100ms) << "fflush waited for the look-up";
    EXPECT_EQ (client->told.load(), 0) << "not flushed while the look-up was under way";
}

// Side by side up to the bound of 32, and no further: names past it wait for a place.
TEST_F (UnanswerableName, ManyHoldUpNoOtherName)
{
    constexpr int bound = 32;
    HostNameResolver resolver;
    const auto waitingForGhosts = std::make_shared<CountingClient>();
    const auto waitingForPeer = std::make_shared<CountingClient>();
    const auto peer = herald_tests::daemonHostName();
    ASSERT_FALSE (peer.empty());
    quorvel::test::HostLookUpAudit::restartHighWaterMark();

    for (int i = 0; i < 24; ++i)
        resolver.addressOf (std::to_string (i) + "-" + ghost, false, waitingForGhosts);
    const auto asked = std::chrono::steady_clock::now();
    resolver.addressOf (peer, false, waitingForPeer);

    ASSERT_TRUE (eventually ([&] { return waitingForPeer->told == 1; }, 1s)) << "held up by the names no one answers";
    EXPECT_LT (std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ (resolver.addressOf (peer, false, nullptr).address, "127.0.0.1");
    EXPECT_EQ (waitingForGhosts->told.load(), 0);

    for (int i = 24; i < 40; ++i)
        resolver.addressOf (std::to_string (i) + "-" + ghost, false, waitingForGhosts);

    EXPECT_TRUE (eventually ([&] { return quorvel::test::HostLookUpAudit::openNow() == bound; }, 1s));
    allowAnyLookUpToAnswer();
    EXPECT_EQ (quorvel::test::HostLookUpAudit::mostOpenAtOnce(), bound) << "look-ups under way at once";
    EXPECT_EQ (waitingForGhosts->told.load(), 0);
}

// Two ".local" look-ups at most, here: a third name waits for one of them to end, while
// a name of the other kind does not.
class LookUpsUnderWay : public UnanswerableName
{
};

TEST_F (LookUpsUnderWay, StayWithinTheBoundOfTheirKind)
{
    HostNameResolver::Bounds bounds;
    bounds.localLookUpsUnderWay = 2;
    HostNameResolver resolver ({}, bounds);
    const auto waitingForGhosts = std::make_shared<CountingClient>();
    const auto waitingForPeer = std::make_shared<CountingClient>();
    const auto waitingForOther = std::make_shared<CountingClient>();
    const auto peer = herald_tests::daemonHostName();
    ASSERT_FALSE (peer.empty());

    resolver.addressOf ("1-" + ghost, false, waitingForGhosts);
    resolver.addressOf ("2-" + ghost, false, waitingForGhosts);
    resolver.addressOf (peer, false, waitingForPeer);
    resolver.addressOf ("localhost", false, waitingForOther);

    EXPECT_TRUE (eventually ([&] { return waitingForOther->told == 1; }, 1s));
    std::this_thread::sleep_for (1s);
    EXPECT_EQ (waitingForPeer->told.load(), 0) << "a third look-up while two were under way";

    ASSERT_TRUE (eventually ([&] { return waitingForPeer->told == 1; }, 10s));
    EXPECT_EQ (waitingForGhosts->told.load(), 2) << "the peer went before a place was free";
}

// With one ".local" look-up at a time, taken by a name no one answers, names that failed
// are due again and wait with the peer's host: once the place is free, the peer's host
// goes first, whether it was never tried or its peer was announced anew.
struct TurnCase
{
    const char* name;
    bool peerTriedBefore;
};

void PrintTo (const TurnCase& c, std::ostream* os) { *os << c.name; }

class LookUpTurn : public UnanswerableName, public testing::WithParamInterface<TurnCase>
{
};

TEST_P (LookUpTurn, RetriesOfFailuresWaitBehindTheOthers)
{
    HostNameResolver::Timing timing;
    timing.failureKept = 50ms;
    timing.fresh = 0ms;
    HostNameResolver::Bounds bounds;
    bounds.localLookUpsUnderWay = 1;
    HostNameResolver resolver (timing, bounds);

    const auto count = std::make_shared<std::atomic<int>>();
    const auto failing = std::make_shared<OrderedClient> (count);
    const auto waitingForPeer = std::make_shared<OrderedClient> (count);
    const auto waitingForGhost = std::make_shared<CountingClient>();
    const auto peer = herald_tests::daemonHostName();
    ASSERT_FALSE (peer.empty());
    // Names Avahi rejects: they fail at once.
    const std::vector<std::string> failingNames { "bad..one-" + ghost, "bad..two-" + ghost };

    for (const auto& name : failingNames)
        resolver.addressOf (name, false, failing);
    ASSERT_TRUE (eventually ([&] { return failing->told == 2; }));

    if (GetParam().peerTriedBefore)
    {
        resolver.addressOf (peer, false, waitingForPeer);
        ASSERT_TRUE (eventually ([&] { return waitingForPeer->told == 1; }));
    }
    const int peerToldBefore = waitingForPeer->told;

    resolver.addressOf (ghost, false, waitingForGhost);
    std::this_thread::sleep_for (100ms);

    for (const auto& name : failingNames)
        resolver.addressOf (name, false, failing);
    resolver.addressOf (peer, GetParam().peerTriedBefore, waitingForPeer);

    ASSERT_TRUE (eventually ([&] { return failing->told == 4 && waitingForPeer->told == peerToldBefore + 1; }, 10s));
    EXPECT_EQ (waitingForGhost->told.load(), 1);
    EXPECT_LT (waitingForPeer->place.load(), failing->place.load() - 1) << "a retry went first";
}

INSTANTIATE_TEST_SUITE_P (HostNameResolver, LookUpTurn,
                          testing::Values (TurnCase { "NeverTried", false }, TurnCase { "AnnouncedAnew", true }),
                          [] (const testing::TestParamInfo<TurnCase>& p) { return std::string (p.param.name); });

// A name waiting for a place is looked up only while some client still wants it: the
// instance that carried it may have gone meanwhile, or the plug-in instance itself.
struct WantedCase
{
    const char* name;
    bool secondClientKeepsIt;
    bool clientGoes;
    bool lookedUp;
};

void PrintTo (const WantedCase& c, std::ostream* os) { *os << c.name; }

class WaitingName : public UnanswerableName, public testing::WithParamInterface<WantedCase>
{
};

TEST_P (WaitingName, IsLookedUpOnlyWhileAClientWantsIt)
{
    HostNameResolver::Bounds bounds;
    bounds.localLookUpsUnderWay = 1;
    HostNameResolver resolver ({}, bounds);

    const auto waitingForGhost = std::make_shared<CountingClient>();
    auto client = std::make_shared<CountingClient>();
    const auto other = std::make_shared<CountingClient>();
    const auto peer = herald_tests::daemonHostName();
    ASSERT_FALSE (peer.empty());

    resolver.addressOf (ghost, false, waitingForGhost);
    resolver.addressOf (peer, false, client);
    if (GetParam().secondClientKeepsIt)
        resolver.addressOf (peer, false, other);

    if (GetParam().clientGoes)
        client.reset();
    else
        resolver.namesInUse (client, { "another-" + ghost });

    ASSERT_TRUE (eventually ([&] { return waitingForGhost->told == 1; }, 10s));
    allowAnyLookUpToAnswer();

    EXPECT_EQ (resolver.addressOf (peer, false, nullptr).known, GetParam().lookedUp);
    EXPECT_EQ (other->told.load(), GetParam().lookedUp ? 1 : 0);
    if (client != nullptr)
    {
        EXPECT_EQ (client->told.load(), 0) << "told of a name it had left out";
    }
}

INSTANTIATE_TEST_SUITE_P (HostNameResolver, WaitingName,
                          testing::Values (WantedCase { "LeftOutByItsClient", false, false, false },
                                           WantedCase { "ItsClientGone", false, true, false },
                                           WantedCase { "LeftOutByOneOfTwoClients", true, false, true }),
                          [] (const testing::TestParamInfo<WantedCase>& p) { return std::string (p.param.name); });
} // namespace
