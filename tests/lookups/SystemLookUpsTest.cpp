#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "Eventually.h"
#include "ProbeNextTo.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Names outside ".local", looked up through the system's resolver next to a name server
// that never answers: it asks the server once per name in the first 3 s of a look-up,
// again at 3 s, and gives the name up at 6 s.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvel::test::memoryChecker;
using quorvel::test::probeNextTo;
using quorvel::test::SilentNameServer;

std::vector<std::string> silentNames (const std::string& prefix, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back (herald_tests::uniqueName (prefix + std::to_string (i)) + ".example");
    return names;
}

// The milliseconds after which the probe printed the name's answer, or -1; the address
// ("none" for a name that did not resolve) in answer.
long answeredAfter (const std::string& output, const std::string& hostName, std::string& answer)
{
    std::smatch found;
    if (! std::regex_search (output, found, std::regex ("answer " + std::regex_replace (hostName, std::regex ("\\."), "\\.") + " (\\S+) (\\d+)\n")))
        return -1;
    answer = found[1];
    return std::stol (found[2]);
}

// glibc runs up to 20 of its look-ups at once and queues the rest; the resolver keeps its
// own to 16, so that the host's own look-ups still find a helper thread.
TEST (SystemLookUpsUnderWay, AreSixteenAtMostAndTheRestHaveTheirTurn)
{
    constexpr std::size_t bound = 16;
    SilentNameServer nameServer;
    auto arguments = silentNames ("beyond-", 40);
    arguments.insert (arguments.begin(), { "--answers", "0" });
    const auto probe = probeNextTo (nameServer, QUORVEL_LOOKUP_PROBE_PATH, arguments);
    ASSERT_TRUE (probe->waitForOutput ("asking", 10s)) << probe->errors();
    const auto asked = Clock::now();

    // Until the first names are given up (6 s), no other is asked.
    std::size_t most = 0;
    while (Clock::now() - asked < 5s)
    {
        most = std::max (most, nameServer.namesAsked().size());
        std::this_thread::sleep_for (100ms);
    }
    EXPECT_EQ (most, bound) << "look-ups under way at once";

    const auto turnPassedOn = quorvel::test::eventually ([&] { return nameServer.namesAsked().size() > bound; }, 5s);
    EXPECT_TRUE (turnPassedOn) << "the names past the bound were never looked up";
}

// glibc may queue a request and still report it refused: the request is under way all the
// same, and its block is written when the look-up ends, long after it was refused.
TEST (RefusedLookUp, QueuedAllTheSameIsAnsweredAndItsBlockKeptForIt)
{
    SilentNameServer nameServer;
    const auto silent = silentNames ("refused-", 1).front();
    const auto probe = probeNextTo (nameServer, QUORVEL_LOOKUP_PROBE_REFUSED_PATH, { "--answers", "8", "localhost", silent },
                                    memoryChecker());

    const auto status = probe->waitForExit (60s);
    ASSERT_TRUE (status.has_value()) << "still running";
    EXPECT_EQ (*status, 0) << probe->errors();

    std::string answer;
    EXPECT_GE (answeredAfter (probe->output(), "localhost", answer), 0) << probe->output();
    EXPECT_EQ (answer, "127.0.0.1") << "the answer of a refused look-up was lost";

    // Given up by the system's resolver, not at once as refused.
    EXPECT_GE (answeredAfter (probe->output(), silent, answer), 5000) << probe->output();
    EXPECT_EQ (answer, "none");
    EXPECT_NE (probe->output().find ("lived on"), std::string::npos) << probe->output();
}
} // namespace
