#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "ProbeNextTo.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::RunningProgram;
using quorvel::test::SilentNameServer;
using quorvel::test::probeNextTo;
using quorvel::test::memoryChecker;

// The daemon gives a ".local" name up after 5 s; the system's resolver, next to a name
// server that never answers, after 6 s.
struct EndCase
{
    const char* name;
    const char* domain;
    bool throughNameServer;
};

void PrintTo (const EndCase& c, std::ostream* os) { *os << c.name; }

class ProcessEnd : public herald_tests::DnssdTest, public testing::WithParamInterface<EndCase>
{
};

class LeftLookUp : public herald_tests::DnssdTest
{
};

TEST_P (ProcessEnd, WaitsForNoLookUpUnderWay)
{
    const auto hostName = herald_tests::uniqueName ("ghost-at-exit") + GetParam().domain;
    std::unique_ptr<SilentNameServer> nameServer;
    std::unique_ptr<RunningProgram> probe;

    if (GetParam().throughNameServer)
    {
        nameServer = std::make_unique<SilentNameServer>();
        probe = probeNextTo (*nameServer, QUORVEL_LOOKUP_PROBE_PATH, { hostName });
    }
    else
    {
        probe = std::make_unique<RunningProgram> (QUORVEL_LOOKUP_PROBE_PATH, std::vector<std::string> { hostName });
    }

    ASSERT_TRUE (probe->waitForOutput ("leaving", 10s)) << probe->output() << probe->errors();
    const auto leaving = std::chrono::steady_clock::now();
    const auto status = probe->waitForExit (15s);
    const auto ending = std::chrono::steady_clock::now() - leaving;

    ASSERT_TRUE (status.has_value()) << "still running";
    EXPECT_EQ (*status, 0) << probe->errors();
    EXPECT_NE (probe->output().find ("the look-up under way"), std::string::npos) << probe->output();
    EXPECT_LT (ending, 1s) << "the end of the process waited for the look-up";
    if (nameServer != nullptr)
    {
        EXPECT_TRUE (nameServer->wasAsked()) << "the look-up never reached the name server";
    }
}

INSTANTIATE_TEST_SUITE_P (HostNameLookUp, ProcessEnd,
                          testing::Values (EndCase { "LocalName", ".local", false },
                                           EndCase { "NameOfTheSystemsResolver", ".example", true }),
                          [] (const testing::TestParamInfo<EndCase>& p) { return std::string (p.param.name); });

// The system's resolver gives the name up (after 6 s) in a helper thread, long after the
// resolver that asked has gone, as after the bundle is unloaded in a host that runs on:
// it writes into the request that was left for it, not into freed memory, and the leak
// check at the end of the process finds nothing lost.
TEST_F (LeftLookUp, EndsLaterInWhatWasLeftForIt)
{
    SilentNameServer nameServer;
    const auto probe = probeNextTo (nameServer, QUORVEL_LOOKUP_PROBE_PATH, { herald_tests::uniqueName ("ghost-left") + ".example", "7" },
                                   memoryChecker());

    ASSERT_TRUE (probe->waitForOutput ("leaving", 10s)) << probe->output() << probe->errors();
    EXPECT_NE (probe->output().find ("the look-up under way"), std::string::npos) << probe->output();
    const auto status = probe->waitForExit (30s);
    ASSERT_TRUE (status.has_value()) << "still running";
    EXPECT_EQ (*status, 0) << probe->errors();
    EXPECT_NE (probe->output().find ("lived on"), std::string::npos) << probe->output();
    EXPECT_TRUE (nameServer.wasAsked()) << "the look-up never reached the name server";
}
} // namespace
