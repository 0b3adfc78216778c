#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostNameResolver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Names that answer from the machine's own files or fail at once ("localhost", the
// ".invalid" domain), and, next to the test daemon, ".local" names that no one answers:
// nss-mdns gives those up after about 5 s.

namespace
{
using namespace std::chrono_literals;

struct CountingClient : HostNameResolver::Client
{
    void answerArrived() override { ++told; }
    std::atomic<int> told { 0 };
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

// A plug-in released while a look-up is under way: the look-up's answer reaches no
// client that has gone, and the resolver itself goes only after the look-up has ended.
TEST_F (UnanswerableName, ALookUpUnderWayOutlivesNeitherItsClientNorItsResolver)
{
    auto resolver = std::make_unique<HostNameResolver>();
    auto client = std::make_shared<CountingClient>();
    const std::weak_ptr<CountingClient> gone = client;

    resolver->addressOf (ghost, false, client);
    client.reset();
    EXPECT_TRUE (gone.expired());
    // Well into the look-up, which no one answers for seconds.
    std::this_thread::sleep_for (200ms);

    const auto destroyed = std::chrono::steady_clock::now();
    resolver.reset();
    const auto destruction = std::chrono::steady_clock::now() - destroyed;
    EXPECT_GT (destruction, 1s) << "gone before its look-up had ended";
    EXPECT_LT (destruction, 15s);
}
} // namespace
