#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "RunningProgram.h"
#include "SilentNameServer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::RunningProgram;
using quorvel::test::SilentNameServer;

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

TEST_P (ProcessEnd, WaitsForNoLookUpUnderWay)
{
    const auto hostName = herald_tests::uniqueName ("ghost-at-exit") + GetParam().domain;
    std::unique_ptr<SilentNameServer> nameServer;
    std::unique_ptr<RunningProgram> probe;

    if (GetParam().throughNameServer)
    {
        // The probe sees the silent server's resolv.conf in a mount namespace of its own.
        nameServer = std::make_unique<SilentNameServer>();
        probe = std::make_unique<RunningProgram> (
            "unshare", std::vector<std::string> { "--mount", "--propagation", "private", "sh", "-c",
                                                  "mount --bind \"$1\" /etc/resolv.conf && exec \"$2\" \"$3\"", "sh",
                                                  nameServer->resolverConfiguration(), QUORVEL_LOOKUP_PROBE_PATH, hostName });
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
} // namespace
