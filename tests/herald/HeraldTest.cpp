/*
 * Tests the Herald façade and its back ends: which back end a service type selects, how
 * chooseBackEnd falls back to the "none" back end when starting fails, the text and truth of
 * result codes, the façade's table of instances and its listeners, and what the none back end
 * answers. Each parameterized suite keeps its cases in a small struct whose description becomes
 * the test's name. Test back ends in one process see each other's announcements, so the
 * HeraldTable fixture fills the façade's table by announcing from separate test back ends and then
 * browsing.
 */
#include <gtest/gtest.h>

#include "RecordingListener.h"

#include "herald/Herald.h"
#include "herald/NoneHerald.h"
#include "herald/TestHerald.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <type_traits>

using namespace herald_tests;

namespace
{
//==============================================================================
struct ChoiceCase
{
    const char* description;
    std::string serviceType;
    const char* backEnd;
};

class BackEndChoice : public testing::TestWithParam<ChoiceCase>
{
};

// Only the exact text "_herald._test" picks the test back end. A trailing dot, upper case, a
// leading space or an added NUL (length 14 instead of 13) each pick dnssd, so the whole string,
// length included, is compared.
TEST_P (BackEndChoice, FollowsTheServiceTypeExactly)
{
    herald::Herald herald (GetParam().serviceType);
    EXPECT_EQ (herald.getClassName(), GetParam().backEnd);
}

INSTANTIATE_TEST_SUITE_P (
    ServiceTypes, BackEndChoice,
    testing::Values (
        ChoiceCase { "TestType", "_herald._test", "test" },
        ChoiceCase { "TestTypeWithDot", "_herald._test.", "dnssd" },
        ChoiceCase { "TestTypeUpperCase", "_HERALD._TEST", "dnssd" },
        ChoiceCase { "TestTypeLeadingSpace", " _herald._test", "dnssd" },
        ChoiceCase { "TestTypeWithNul", std::string ("_herald._test\0", 14), "dnssd" },
        ChoiceCase { "LinkType", "_vontrel._udp.", "dnssd" },
        ChoiceCase { "OtherText", "anything", "dnssd" },
        ChoiceCase { "Empty", "", "dnssd" }),
    [] (const testing::TestParamInfo<ChoiceCase>& p) { return std::string (p.param.description); });

//==============================================================================
// The fallback when the DNS-SD back end cannot start.
struct FallbackCase
{
    const char* description;
    std::function<void()> fail;
    const char* backEnd;
    const char* line;
};

class BackEndFallback : public testing::TestWithParam<FallbackCase>
{
};

// start takes the DNS-SD starter's place: it counts its calls and runs the case's failure, and if
// that does not throw it returns a test back end under the type it was given.
TEST_P (BackEndFallback, RuntimeErrorsFallBackToNoneWithOneLine)
{
    int started = 0;
    const auto start = [&] (const std::string& type) -> std::unique_ptr<herald::Herald::Impl>
    {
        ++started;
        GetParam().fail();
        return std::make_unique<herald::test::Herald> (type);
    };

    testing::internal::CaptureStderr();
    // A std::runtime_error, or a type derived from it, is caught here: "Error starting Herald
    // client: " plus its what() goes to stderr and a none back end comes back.
    const auto impl = herald::Herald::chooseBackEnd ("_vontrel._udp.", start);
    const auto written = testing::internal::GetCapturedStderr();

    EXPECT_EQ (started, 1);
    EXPECT_EQ (impl->getClassName(), GetParam().backEnd);
    // The fallback keeps the service type that was asked for, so a none back end still carries
    // "_vontrel._udp.".
    EXPECT_EQ (impl->name, "_vontrel._udp.");
    EXPECT_EQ (written, GetParam().line);
}

// system_error's what() joins the given text and the category's message, so ECONNREFUSED with
// "connect" reads "connect: Connection refused".
INSTANTIATE_TEST_SUITE_P (
    Failures, BackEndFallback,
    testing::Values (
        FallbackCase { "NoFailure", [] {}, "test", "" },
        FallbackCase { "RuntimeError", [] { throw std::runtime_error ("no daemon"); }, "none",
                       "Error starting Herald client: no daemon\n" },
        FallbackCase { "DerivedFromRuntimeError",
                       [] { throw std::system_error (ECONNREFUSED, std::generic_category(), "connect"); }, "none",
                       "Error starting Herald client: connect: Connection refused\n" }),
    [] (const testing::TestParamInfo<FallbackCase>& p) { return std::string (p.param.description); });

TEST (BackEndFallback, OtherExceptionsAreNotCaught)
{
    const auto start = [] (const std::string&) -> std::unique_ptr<herald::Herald::Impl>
    { throw std::logic_error ("a bug"); };

    testing::internal::CaptureStderr();
    // std::logic_error is not a runtime_error, so it passes through chooseBackEnd and nothing is
    // written first.
    EXPECT_THROW (herald::Herald::chooseBackEnd ("_vontrel._udp.", start), std::logic_error);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}

TEST (BackEndFallback, TestTypeNeverStartsZeroConf)
{
    bool started = false;
    const auto start = [&] (const std::string&) -> std::unique_ptr<herald::Herald::Impl>
    {
        started = true;
        throw std::runtime_error ("must not be called");
    };

    // TEST_DRIVER is resolved before start could run, so the starter's throw never happens and the
    // result is a test back end named "_herald._test".
    const auto impl = herald::Herald::chooseBackEnd (herald::TEST_DRIVER, start);
    EXPECT_FALSE (started);
    EXPECT_EQ (impl->getClassName(), "test");
    EXPECT_EQ (impl->name, "_herald._test");
}

//==============================================================================
struct MessageCase
{
    int32_t code;
    std::string text;
};

class ResultMessage : public testing::TestWithParam<MessageCase>
{
};

TEST_P (ResultMessage, MatchesTheTable)
{
    EXPECT_EQ (herald::Herald::Result (GetParam().code).getString(), GetParam().text);
}

// 0 and -1 to -3 have their own texts, -65537 to -65559 follow the DNS-SD error range with -65546
// left unnamed, and every other negative code reads "result". Positive codes give strerror's text.
// The name generator widens to int64_t first: std::abs of INT32_MIN as an int32_t would overflow,
// but widened it gives 2147483648, hence "Minus2147483648".
INSTANTIATE_TEST_SUITE_P (
    Codes, ResultMessage,
    testing::Values (
        MessageCase { 0, "success" },
        MessageCase { -1, "operation pending" },
        MessageCase { -2, "Herald compiled without ZeroConf support" },
        MessageCase { -3, "Error polling for events" },
        MessageCase { -4, "result" },
        MessageCase { -65536, "result" },
        MessageCase { -65537, "unknown error" },
        MessageCase { -65538, "name not found" },
        MessageCase { -65539, "out of memory" },
        MessageCase { -65540, "bad parameter" },
        MessageCase { -65541, "bad reference" },
        MessageCase { -65542, "bad state" },
        MessageCase { -65543, "bad flags" },
        MessageCase { -65544, "unsupported" },
        MessageCase { -65545, "not initialized" },
        MessageCase { -65546, "result" },
        MessageCase { -65547, "already registered" },
        MessageCase { -65548, "name conflict" },
        MessageCase { -65549, "invalid value" },
        MessageCase { -65550, "firewall" },
        MessageCase { -65551, "client library incompatible with daemon" },
        MessageCase { -65552, "bad interface index" },
        MessageCase { -65553, "refused" },
        MessageCase { -65554, "no such record" },
        MessageCase { -65555, "no authentication" },
        MessageCase { -65556, "no such key" },
        MessageCase { -65557, "NAT traversal" },
        MessageCase { -65558, "double NAT" },
        MessageCase { -65559, "bad time" },
        MessageCase { -65560, "result" },
        MessageCase { INT32_MIN, "result" },
        MessageCase { EINTR, std::strerror (EINTR) },
        MessageCase { ENOMEM, std::strerror (ENOMEM) }),
    [] (const testing::TestParamInfo<MessageCase>& p)
    { return (p.param.code < 0 ? "Minus" : "Plus") + std::to_string (std::abs (static_cast<int64_t> (p.param.code))); });

TEST (ResultMessage, PositiveCodesUseTheSystemText)
{
    // Expects the C library's text for errno 4, which is EINTR on the platforms these tests run
    // on.
    EXPECT_EQ (herald::Herald::Result (4).getString(), "Interrupted system call");
}

TEST (ResultTruth, OnlySuccessTestsTrue)
{
    // Since a Result cannot become an int, EXPECT_TRUE and EXPECT_FALSE below go through its bool
    // test. Only code 0 passes it; pending (-1) and positive errno values do not.
    static_assert (! std::is_convertible_v<herald::Result, int>, "a result must not read as a number");

    EXPECT_TRUE (herald::Result (0));
    EXPECT_TRUE (herald::Herald::Result (0));

    for (const int32_t code : { -1, -2, -3, -65537, 1, 4 })
    {
        EXPECT_FALSE (herald::Result (code)) << code;
        EXPECT_FALSE (herald::Herald::Result (code)) << code;
    }
}

//==============================================================================
// A façade on the test back end with a few announcers, whose table the tests read.
class HeraldTable : public testing::Test
{
protected:
    // Each announcer is a test back end of its own, kept in the fixture so it stays announced
    // until the test ends. The returned reference stays valid when the vector grows, because
    // unique_ptr keeps the object where it is.
    herald::test::Herald& announce (const std::string& instance, std::map<std::string, std::string> data = {})
    {
        announcers.push_back (std::make_unique<herald::test::Herald> (herald::TEST_DRIVER));
        announcers.back()->data = std::move (data);
        announcers.back()->announce (0, instance);
        return *announcers.back();
    }

    herald::Herald herald { herald::TEST_DRIVER };
    std::vector<std::unique_ptr<herald::test::Herald>> announcers;
};

TEST_F (HeraldTable, EmptyTableHasNoNames)
{
    EXPECT_TRUE (herald.browse (0));
    EXPECT_TRUE (herald.instanceNames().empty());
}

TEST_F (HeraldTable, NamesComeInByteOrderWhateverTheOrderOfDiscovery)
{
    // Announced and browsed one at a time, so that discovery follows this list.
    for (const char* name : { "b", "\xC3\xA9t\xC3\xA9", "ab", "B", "a", "a b", "z" })
    {
        announce (name);
        herald.browse (0);
    }

    // The order is by byte value: "B" (0x42) comes before "a", "a b" before "ab" because a space
    // (0x20) is below 'b', and "été" comes last because its first byte 0xC3 is above 'z'.
    EXPECT_EQ (herald.instanceNames(),
               (std::vector<std::string> { "B", "a", "a b", "ab", "b", "z", "\xC3\xA9t\xC3\xA9" }));
}

TEST_F (HeraldTable, GetReturnsTheEntryOrTheOneEmptyText)
{
    announce ("peer::One", { { "herald_port", "6512" } });
    herald.browse (0);

    EXPECT_EQ (herald.get ("peer::One", "herald_port"), "6512");
    // herald_host is "localhost" even though the announcer did not give one.
    EXPECT_EQ (herald.get ("peer::One", "herald_host"), "localhost");

    const std::string& absentEntry = herald.get ("peer::One", "herald_portx");
    const std::string& absentInstance = herald.get ("peer::Two", "herald_port");
    const std::string& absentBoth = herald.get ("", "");

    EXPECT_EQ (absentEntry, "");
    // Every missing instance or key hands back a reference to one shared empty string, shown by
    // comparing addresses.
    EXPECT_EQ (&absentEntry, &absentInstance);
    EXPECT_EQ (&absentEntry, &absentBoth);
}

TEST_F (HeraldTable, ListenerAddedTwiceIsNotifiedOnce)
{
    RecordingListener listener;
    herald.addListener (&listener);
    // A second addListener with the same pointer does not add it again, so each change reaches it
    // only once.
    herald.addListener (&listener);

    announce ("once");
    herald.browse (0);

    EXPECT_EQ (listener.events, (std::vector<Event> { added ("once") }));
}

TEST_F (HeraldTable, ListenerSeesTheTableAlreadyChanged)
{
    RecordingListener listener;
    std::vector<std::vector<std::string>> namesSeen;
    // onEvent runs inside the notification, so instanceNames() there shows whether the change is
    // already in the table: {"peer"} at the add and {} after the withdraw.
    listener.onEvent = [&] (const Event&) { namesSeen.push_back (herald.instanceNames()); };
    herald.addListener (&listener);

    auto& peer = announce ("peer");
    herald.browse (0);
    peer.withdraw();
    herald.browse (0);

    EXPECT_EQ (namesSeen, (std::vector<std::vector<std::string>> { { "peer" }, {} }));
}

//==============================================================================
TEST (NoneBackEnd, AnswersNotSupportedAndNeverCallsItsListeners)
{
    // Another back end announces in this process, so a browse that worked would have something to
    // report.
    herald::test::Herald other (herald::TEST_DRIVER);
    other.announce (0, "someone");

    herald::none::Herald none ("_vontrel._udp.");
    RecordingListener listener;
    none.listeners.insert (&listener);

    EXPECT_EQ (none.getClassName(), "none");
    EXPECT_EQ (none.announce (6512, "me").code, herald::Result::notSupported);
    EXPECT_FALSE (none.isAnnounced());

    // Twice, to show that repeated calls keep answering notSupported and never begin browsing.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (none.beginBrowsing (herald::Herald::allInterfaces).code, herald::Result::notSupported);
        EXPECT_EQ (none.browse (0).code, herald::Result::notSupported);
        EXPECT_EQ (none.browse (-1).code, herald::Result::notSupported);
    }

    EXPECT_FALSE (none.isBrowsing());
    none.endBrowsing();
    none.withdraw();
    // None of these three calls fills instances or reaches the listener, as the checks below show.
    none._updateRecord();

    EXPECT_TRUE (none.instances.empty());
    EXPECT_TRUE (listener.events.empty());
    // notSupported is -2, whose text is the one in the table above.
    EXPECT_EQ (none.browse (0).getString(), "Herald compiled without ZeroConf support");
}
}
