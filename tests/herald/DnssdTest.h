#pragma once

#include <gtest/gtest.h>

#include "RunningProgram.h"

#include "herald/Herald.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace herald_tests
{
/**
    Fixture for tests that need a running DNS-SD service. Without one they are skipped,
    except under the test services (QUORVEL_TEST_SERVICES=1), where a missing daemon is
    a failure.
*/
class DnssdTest : public testing::Test
{
protected:
    void SetUp() override;
};

/** The compatibility library's notice on first use would mix with the lines under test. */
void silenceCompatibilityNotice();

bool daemonReachable();

/** prefix + "-" + this process's id: unique among the test processes running at once. */
std::string uniqueName (const std::string& prefix);

/** A service type of this process's own ("_q" + tag + pid, "._udp."), so that parallel
    tests do not see one another's instances. */
std::string uniqueType (char tag);

/** Announces instance of type on port 7777 with the TXT items given ("key=value"),
    through avahi-publish; returns once the daemon has established it. */
std::unique_ptr<quorvel::test::RunningProgram> publishFromShell (const std::string& type, const std::string& instance,
                                                                 const std::vector<std::string>& txt);

/** Runs avahi-publish with the arguments given; returns once the daemon has established
    what it announces. */
std::unique_ptr<quorvel::test::RunningProgram> avahiPublish (const std::vector<std::string>& arguments);

/** The daemon's host name as avahi-resolve gives it for 127.0.0.1 (no trailing dot). */
std::string daemonHostName();

/** Browses in short waits until done() holds; false when timeoutMs passes first. */
bool browseUntil (herald::Herald::Impl& browser, const std::function<bool()>& done, int timeoutMs = 10000);

/** written without the "*** WARNING ***" lines that Avahi's library prints for calls it
    does not fully support. */
std::string withoutLibraryNotices (const std::string& written);

/** Checks that written is exactly one warning line of the DNS-SD back end: its source
    file relative to the project, ":", the number of a line of that file that writes this kind of message, ": ",
    the message, a newline. */
void expectWarningLine (const std::string& written, const std::string& message);

/** avahi-browse's resolved line for an instance ("=;..."); empty if not seen in time. */
std::string avahiBrowseLine (const std::string& type, const std::string& instance, int timeoutMs = 10000);

/** Whether avahi-browse reports every one of the instances within the time, resolved or
    not (one whose host has no address is reported, but never resolves). */
bool avahiBrowseReports (const std::string& type, const std::vector<std::string>& instances, int timeoutMs = 10000);

/** Whether avahi-browse, within the time, reports the instance on exactly these
    interfaces (by name; none: not reported at all). */
bool avahiBrowseReportsOn (const std::string& type, const std::string& instance, const std::set<std::string>& interfaces,
                           int timeoutMs = 10000);
}
