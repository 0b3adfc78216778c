/*
 * Runs the dnssd back end of Herald in a process whose D-Bus system bus address names a socket
 * that cannot exist, so no DNS-SD daemon can answer. The tests check that browsing before
 * beginBrowsing fails with -65537 and writes nothing, and that idle calls stay silent. They check
 * that beginBrowsing on each interface case and announce fail with the expected code and exactly
 * one warning line, and that the facade reports the dnssd back end. The static initializer sets
 * the address before any test body makes a DNS-SD call.
 */
#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "RecordingListener.h"

#include "herald/Herald.h"
#include "herald/dnssd/Herald.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace herald_tests;

namespace
{
// This program sees no DNS-SD service: its system bus is a socket that does not exist.
// It has to be set before the first DNS-SD call, which reads it once per process.
const bool noSystemBus = []
{
    // The process id keeps concurrent test runs apart, and the path is under a directory that is
    // never created, so the bus connection cannot succeed.
    const auto address = "unix:path=/nonexistent/quorvel-no-bus-" + std::to_string (getpid());
    // The last argument 1 overwrites any system bus address inherited from the environment.
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    silenceCompatibilityNotice();
    return true;
}();

// The trailing dot is kept because the expected warning quotes the type exactly, as in "for
// _vontrel._udp. on".
const std::string linkType = "_vontrel._udp.";

//==============================================================================
TEST (DnssdWithoutBrowsing, BrowseBeforeBeginBrowsingIsUnknownErrorAndWritesNothing)
{
    herald::dnssd::Herald backEnd (linkType);

    // The captured output must be empty, which shows that an early browse fails quietly rather
    // than warning.
    testing::internal::CaptureStderr();
    const auto result = backEnd.browse (1000);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ (result.code, -65537);
    EXPECT_EQ (result.getString(), "unknown error");
}

TEST (DnssdWithoutBrowsing, IdleOperationsDoNothing)
{
    herald::dnssd::Herald backEnd (linkType);

    testing::internal::CaptureStderr();
    // None of these three calls has anything to act on, since nothing was announced and browsing
    // never began.
    backEnd.withdraw();
    backEnd.endBrowsing();
    backEnd._updateRecord();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ (backEnd.getClassName(), "dnssd");
    EXPECT_FALSE (backEnd.isAnnounced());
    EXPECT_FALSE (backEnd.isBrowsing());
}

//==============================================================================
struct InterfaceCase
{
    // The description becomes the test name suffix through the name generator passed to
    // INSTANTIATE_TEST_SUITE_P.
    const char* description;
    herald::Herald::Interface interface;
    int32_t code;
    // Appended directly after "on", so " all " yields "... on  all " and the empty string for
    // Index1 leaves the message ending in "on ".
    const char* where;
};

class DnssdWithoutDaemon : public testing::TestWithParam<InterfaceCase>
{
};

TEST_P (DnssdWithoutDaemon, BeginBrowsingFailsWithTheCodeAndALine)
{
    // If a daemon did answer, none of the expected failures would hold.
    ASSERT_FALSE (daemonReachable());

    herald::dnssd::Herald backEnd (linkType);
    RecordingListener listener;
    backEnd.listeners.insert (&listener);
    // The stale entry lets the test see that beginBrowsing clears instances even when it fails.
    backEnd.instances["stale"]["herald_host"] = "old.local.";

    testing::internal::CaptureStderr();
    const auto result = backEnd.beginBrowsing (GetParam().interface);
    // Lines the compatibility library writes with the "*** WARNING *** " prefix are dropped first,
    // so only the back end's own line is matched.
    expectWarningLine (withoutLibraryNotices (testing::internal::GetCapturedStderr()),
                       "DNSServiceDiscovery error: " + std::to_string (GetParam().code) + " for _vontrel._udp. on "
                           + GetParam().where);

    EXPECT_EQ (result.code, GetParam().code);
    EXPECT_FALSE (backEnd.isBrowsing());
    EXPECT_TRUE (backEnd.instances.empty()) << "emptied before the call, and stays empty";

    testing::internal::CaptureStderr();
    // Both a zero wait and the negative wait must return the same code at once.
    EXPECT_EQ (backEnd.browse (0).code, -65537);
    EXPECT_EQ (backEnd.browse (-1).code, -65537) << "nothing to wait on: it must not hang";
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE (listener.events.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Interfaces, DnssdWithoutDaemon,
    testing::Values (InterfaceCase { "All", herald::Herald::allInterfaces, -65537, " all " },
                     // Avahi refuses this index before it asks the daemon.
                     InterfaceCase { "Local", herald::Herald::localOnly, -65544, " local " },
                     InterfaceCase { "Index1", static_cast<herald::Herald::Interface> (1), -65537, "" }),
    [] (const testing::TestParamInfo<InterfaceCase>& p) { return std::string (p.param.description); });

TEST (DnssdWithoutDaemon, AnnounceFailsWithTheCodeAndALine)
{
    herald::dnssd::Herald backEnd (linkType);
    backEnd.data["herald_port"] = "6512";

    // The named instance and the empty name must fail the same way, and neither may leave the back
    // end announced.
    for (const auto* instance : { "peer::Name", "" })
    {
        testing::internal::CaptureStderr();
        const auto result = backEnd.announce (6512, instance);
        expectWarningLine (testing::internal::GetCapturedStderr(), "DNSServiceRegister returned: unknown error (-65537)");

        EXPECT_EQ (result.code, -65537);
        EXPECT_FALSE (backEnd.isAnnounced());
    }
}

TEST (DnssdWithoutDaemon, TheFacadeKeepsTheDnssdBackEnd)
{
    herald::Herald herald (linkType);
    RecordingListener listener;
    herald.addListener (&listener);

    testing::internal::CaptureStderr();
    EXPECT_EQ (herald.beginBrowsing (herald::Herald::allInterfaces).code, -65537);
    EXPECT_EQ (herald.browse (0).code, -65537);
    // The captured warnings are discarded; only the result codes and state are checked here.
    testing::internal::GetCapturedStderr();

    EXPECT_EQ (herald.getClassName(), "dnssd");
    EXPECT_TRUE (herald.instanceNames().empty());
    EXPECT_TRUE (listener.events.empty());
}
}
