/*
 * Provides helpers for the DNS-SD tests. One probe opens and drops a browse to see whether a
 * daemon answers, and the fixture uses it to skip, or to fail when the services should be running.
 * Other helpers build per-process unique names and types, and run the avahi command-line tools
 * with a ten-second limit, parsing their ';'-separated output with name unescaping. It also polls
 * a back end's browse until a condition holds. Warning checks require exactly one "path:line:
 * message" line whose line number points at a statement in the dnssd source that writes that kind
 * of message.
 */
#include "DnssdTest.h"

#include <dns_sd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace herald_tests
{
// Overwrites the variable with "1"; it must be set before the compatibility library first runs to
// take effect in these tests.
void silenceCompatibilityNotice() { ::setenv ("AVAHI_COMPAT_NOWARN", "1", 1); }

void DnssdTest::SetUp()
{
    silenceCompatibilityNotice();

    if (daemonReachable())
        return;

    // Only the exact value "1" turns a missing daemon into a failure; any other value or no
    // variable skips the test.
    const char* services = std::getenv ("QUORVEL_TEST_SERVICES");
    if (services != nullptr && std::string (services) == "1")
        FAIL() << "no avahi-daemon answers although the test services are running";

    GTEST_SKIP() << "no avahi-daemon reachable: run under scripts/with-test-services.sh";
}

bool daemonReachable()
{
    DNSServiceRef ref = nullptr;
    const auto noReply = [] (DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                             const char*, void*) {};

    // Success of a browse on a probe type shows the daemon accepted the request; no result is
    // processed before deallocation, so the callback does nothing.
    if (DNSServiceBrowse (&ref, 0, 0, "_qvprobe._udp", "", noReply, nullptr) != kDNSServiceErr_NoError)
        return false;

    DNSServiceRefDeallocate (ref);
    return true;
}

std::string uniqueName (const std::string& prefix) { return prefix + "-" + std::to_string (::getpid()); }

// The pid is reduced modulo 1000000 to at most six digits, so tag 'a' with pid 1234567 gives
// "_qa234567._udp.".
std::string uniqueType (char tag) { return "_q" + std::string (1, tag) + std::to_string (::getpid() % 1000000) + "._udp."; }

namespace
{
constexpr auto toolPatience = std::chrono::seconds (10);

/** Runs a program to its end (or stops it once the time is up) and gives its standard output. */
std::string outputOfRun (const std::string& program, const std::vector<std::string>& arguments)
{
    quorvel::test::RunningProgram run (program, arguments);
    (void) run.waitForExit (toolPatience);
    return run.output();
}
}

std::unique_ptr<quorvel::test::RunningProgram> avahiPublish (const std::vector<std::string>& arguments)
{
    // EXPECT rather than ASSERT, so the publisher is returned and the test carries on even when
    // the confirmation never appears.
    auto publisher = std::make_unique<quorvel::test::RunningProgram> ("avahi-publish", arguments);
    // avahi-publish reports on its standard error.
    EXPECT_TRUE (publisher->waitForErrors ("Established under name", toolPatience)) << publisher->errors();
    return publisher;
}

std::unique_ptr<quorvel::test::RunningProgram> publishFromShell (const std::string& type, const std::string& instance,
                                                                 const std::vector<std::string>& txt)
{
    // "-s" publishes a service on fixed port 7777, and each txt entry follows the port as its own
    // argument.
    std::vector<std::string> arguments { "-s", instance, type, "7777" };
    arguments.insert (arguments.end(), txt.begin(), txt.end());
    return avahiPublish (arguments);
}

std::string daemonHostName()
{
    // "127.0.0.1<tab>name.local"
    auto line = outputOfRun ("avahi-resolve", { "--address", "127.0.0.1" });
    // Only the first line is used; without a tab the result is an empty string.
    line = line.substr (0, line.find ('\n'));
    const auto tab = line.find ('\t');
    return tab == std::string::npos ? std::string() : line.substr (tab + 1);
}

bool browseUntil (herald::Herald::Impl& browser, const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // The condition is tested before each browse, so an already met condition returns true without
    // browsing; each browse can wait up to 50 ms past the deadline.
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        browser.browse (50);
    }

    return true;
}

std::string withoutLibraryNotices (const std::string& written)
{
    std::istringstream lines (written);
    std::string kept;
    for (std::string line; std::getline (lines, line);)
        if (line.rfind ("*** WARNING *** ", 0) != 0)
            kept += line + "\n";
    return kept;
}

void expectWarningLine (const std::string& written, const std::string& message)
{
    // The whole capture must be one line of path, colon, digits, colon and space, then the message
    // and a single newline.
    static const std::regex form ("^([^\n]*):([0-9]+): ([^\n]*)\n$");
    std::smatch parts;
    ASSERT_TRUE (std::regex_match (written, parts, form)) << "not one warning line: \"" << written << '"';

    // The project's own path, not the build machine's.
    EXPECT_EQ (parts[1].str(), HERALD_DNSSD_SOURCE_AS_PRINTED);
    EXPECT_EQ (parts[3].str(), message);

    // The line number names the statement that writes this kind of message.
    const auto kind = message.substr (0, message.find (": ") + 2);
    std::ifstream source (HERALD_DNSSD_SOURCE);
    std::string line;
    // Reads n lines so that line ends up holding line n of the source file.
    for (int n = std::stoi (parts[2].str()); n > 0 && std::getline (source, line); --n) {}
    // Looks for an opening quote followed by the kind, that is a string literal starting with it.
    EXPECT_NE (line.find ("\"" + kind), std::string::npos) << "line " << parts[2].str() << ": " << line;
}

namespace
{
// avahi-browse -p writes a name's bytes outside letters and digits as \DDD (decimal)
// and escapes "." and "\\" with a backslash.
std::string unescapeAvahiName (const std::string& field)
{
    std::string name;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // A backslash at the very end is kept as a literal character.
        if (field[i] != '\\' || i + 1 >= field.size())
            name += field[i];
        else if (i + 3 < field.size() && std::isdigit (static_cast<unsigned char> (field[i + 1])))
        {
            name += static_cast<char> (std::stoi (field.substr (i + 1, 3)));
            i += 3;
        }
        else
            name += field[++i];
    }
    return name;
}

std::vector<std::string> fieldsOf (const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in (line);
    for (std::string field; std::getline (in, field, ';');)
        fields.push_back (field);
    return fields;
}

// Runs avahi-browse with the arguments until found() accepts the lines it printed, or
// the time is up.
bool untilAvahiBrowseShows (const std::vector<std::string>& arguments, int timeoutMs,
                            const std::function<bool (const std::vector<std::string>&)>& found)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // Each pass runs avahi-browse to its end before checking, then sleeps 200 ms; a run that
    // starts before the deadline may end well after it.
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::vector<std::string> lines;
        std::istringstream output (outputOfRun ("avahi-browse", arguments));
        for (std::string line; std::getline (output, line);)
            lines.push_back (line);

        if (found (lines))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    return false;
}
}

std::string avahiBrowseLine (const std::string& type, const std::string& instance, int timeoutMs)
{
    std::string resolved;

    // =;interface;protocol;name;type;domain;host;address;port;txt
    untilAvahiBrowseShows ({ "-rtp", type }, timeoutMs, [&] (const auto& lines)
    {
        for (const auto& line : lines)
        {
            const auto fields = fieldsOf (line);
            // Only resolved lines starting with "=" are considered, the first matching name wins,
            // and an empty string comes back when none appears in time.
            if (fields.size() >= 7 && fields[0] == "=" && unescapeAvahiName (fields[3]) == instance)
            {
                resolved = line;
                return true;
            }
        }
        return false;
    });

    return resolved;
}

bool avahiBrowseReports (const std::string& type, const std::vector<std::string>& instances, int timeoutMs)
{
    // +;interface;protocol;name;type;domain
    return untilAvahiBrowseShows ({ "-tp", type }, timeoutMs, [&] (const auto& lines)
    {
        std::set<std::string> reported;
        for (const auto& line : lines)
        {
            const auto fields = fieldsOf (line);
            // A name seen on several interfaces counts once, and an empty instances list is
            // satisfied on the first pass.
            if (fields.size() >= 4 && fields[0] == "+")
                reported.insert (unescapeAvahiName (fields[3]));
        }

        return std::all_of (instances.begin(), instances.end(), [&] (const auto& i) { return reported.count (i) != 0; });
    });
}

bool avahiBrowseReportsOn (const std::string& type, const std::string& instance, const std::set<std::string>& interfaces,
                           int timeoutMs)
{
    // +;interface;protocol;name;type;domain
    return untilAvahiBrowseShows ({ "-tp", type }, timeoutMs, [&] (const auto& lines)
    {
        std::set<std::string> reportedOn;
        for (const auto& line : lines)
        {
            const auto fields = fieldsOf (line);
            if (fields.size() >= 4 && fields[0] == "+" && unescapeAvahiName (fields[3]) == instance)
                reportedOn.insert (fields[1]);
        }
        // The interface set must match exactly, so an extra interface where the name also appears
        // fails the check.
        return reportedOn == interfaces;
    });
}

}
