/*
 * Tests of the discovery list that ZeroConfManager keeps, run against the in-process test back
 * end. Each case makes announcers and a manager that browses them, then checks the records it
 * lists: how an instance name splits into identifier and name, how the host target loses a
 * trailing dot, how the port entry is read, and how the host's address is looked up and compared
 * with this machine's. Discovery joins a RecordingDelegate to a manager and starts browsing, so
 * one poll has already run when it is built. Later polls come from calling timerCallback directly
 * or from pumping messages for the timer. discoveredRecord also waits until the shared
 * HostNameResolver knows the host and the listed record carries its answer.
 */
#include <gtest/gtest.h>

#include "HostNameResolver.h"
#include "MessagePump.h"
#include "ZeroConfManager.h"

#include "herald/TestHerald.h"

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Every case runs against the in-process test back end: announcers made here are
// found by a manager browsing "_herald._test" in the same process, with exactly the
// entries given to them ("herald_host" is "localhost" unless they set it).

namespace
{
using Entries = std::map<std::string, std::string>;

// The instance stays announced while the returned pointer lives; resetting it removes the instance
// at the next poll. EXPECT_TRUE is used because ASSERT_* cannot be used in a function that returns
// a value.
std::unique_ptr<herald::test::Herald> announce (const std::string& instance, Entries data = {})
{
    auto announcer = std::make_unique<herald::test::Herald> (herald::TEST_DRIVER);
    announcer->data = std::move (data);
    EXPECT_TRUE (announcer->announce (0, instance));
    return announcer;
}

// Keeps a copy of the list as it stood at each notification.
struct RecordingDelegate : public ZeroConfManager::Delegate
{
    // Holds a reference to the manager, so the manager must outlive the delegate; Discovery keeps
    // that order by declaring the manager first.
    explicit RecordingDelegate (const ZeroConfManager& m) : manager (m) {}

    // Copies the whole list, so each entry shows what the delegate could see at that moment, not
    // the list as it is at the end.
    void zeroConfServicesChanged() override { notifiedLists.push_back (manager.services); }

    const ZeroConfManager& manager;
    std::vector<std::vector<ZeroConfService>> notifiedLists;
};

struct Discovery
{
    // startBrowsing runs the first poll, so announcers made before a Discovery are listed at once,
    // with one notification if any exist.
    Discovery()
    {
        manager.setDelegate (&delegate);
        manager.startBrowsing();
    }

    // One poll, as the timer makes it.
    void poll() { manager.timerCallback(); }

    // One recorded list per notification, so the count of lists is the count of notifications.
    size_t notifications() const { return delegate.notifiedLists.size(); }

    std::vector<juce::String> uuids() const
    {
        std::vector<juce::String> result;
        for (const auto& service : manager.services)
            result.push_back (service.uuid);
        return result;
    }

    // Declared before delegate, which takes a reference to it in its initializer; swapping the two
    // would hand the delegate a manager that is not yet built.
    ZeroConfManager manager { herald::TEST_DRIVER };
    RecordingDelegate delegate { manager };
};

// Names each case of a table after its description.
const auto byDescription = [] (const auto& info) { return std::string (info.param.description); };

// The one record that a single announcer with these entries gives, once the look-up of
// its host, made away from the message thread, has answered and the list has taken the
// answer in.
ZeroConfService discoveredRecord (const std::string& instance, Entries data)
{
    // Kept alive until the function returns, so the record stays listed while the wait below pumps
    // messages.
    const auto announcer = announce (instance, std::move (data));
    Discovery discovery;
    EXPECT_EQ (discovery.manager.services.size(), 1u);
    // An empty record is returned instead, so the caller's checks fail rather than read from an
    // empty list.
    if (discovery.manager.services.empty())
        return {};

    const auto host = discovery.manager.services.front().hostName.toStdString();
    const auto answerTakenIn = [&]
    {
        // A null client only reads what the shared resolver already holds; the wait ends once that
        // answer is known and the record shows the same address.
        const auto answer = HostNameResolver::shared().addressOf (host, false, nullptr);
        return answer.known && discovery.manager.services.front().ipAddress == juce::String (answer.address);
    };
    // Gives up after 10000 ms and reports the host, but still returns the record as it stands, so
    // the caller's own checks report which field is off.
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil (answerTakenIn, 10000)) << host;
    return discovery.manager.services.front();
}

//==============================================================================
struct NameCase
{
    const char* description;
    std::string instance;
    juce::String uuid;
    juce::String name;
};

class InstanceName : public testing::TestWithParam<NameCase>
{
};

TEST_P (InstanceName, SplitsAtTheFirstDoubleColon)
{
    // Only the first "::" splits: "5f0c1e9a::Studio::Mac" gives identifier "5f0c1e9a" and name
    // "Studio::Mac". With no separator the whole instance becomes the identifier and the name is
    // empty.
    const auto record = discoveredRecord (GetParam().instance, {});
    EXPECT_EQ (record.uuid, GetParam().uuid);
    EXPECT_EQ (record.name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (
    Names, InstanceName,
    testing::Values (
        NameCase { "OneSeparator", "5f0c1e9a::Studio Mac", "5f0c1e9a", "Studio Mac" },
        NameCase { "NoSeparator", "Studio Mac", "Studio Mac", "" },
        NameCase { "LeadingSeparator", "::Studio Mac", "", "Studio Mac" },
        NameCase { "TwoSeparators", "5f0c1e9a::Studio::Mac", "5f0c1e9a", "Studio::Mac" },
        NameCase { "TrailingSeparator", "5f0c1e9a::", "5f0c1e9a", "" },
        NameCase { "SingleColonsDoNotSplit", "a:b::c:d", "a:b", "c:d" },
        NameCase { "NonAscii", "\xc3\xa9t\xc3\xa9::Caf\xc3\xa9", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"),
                   juce::String::fromUTF8 ("Caf\xc3\xa9") }),
    byDescription);

//==============================================================================
struct HostTargetCase
{
    const char* description;
    std::string hostTarget;
    juce::String hostName;
};

class HostTarget : public testing::TestWithParam<HostTargetCase>
{
};

TEST_P (HostTarget, LosesOneTrailingDot)
{
    // Exactly one trailing dot is removed: "localhost.." becomes "localhost.", and "." alone
    // becomes empty.
    EXPECT_EQ (discoveredRecord ("peer::Peer", { { "herald_host", GetParam().hostTarget } }).hostName,
               GetParam().hostName);
}

INSTANTIATE_TEST_SUITE_P (
    HostTargets, HostTarget,
    testing::Values (
        HostTargetCase { "FullyQualified", "localhost.", "localhost" },
        HostTargetCase { "TwoTrailingDots", "localhost..", "localhost." },
        HostTargetCase { "DotAlone", ".", "" },
        HostTargetCase { "NoTrailingDot", "localhost", "localhost" },
        HostTargetCase { "Empty", "", "" },
        HostTargetCase { "InnerDotsKept", "a.b.local.", "a.b.local" }),
    byDescription);

//==============================================================================
struct PortCase
{
    const char* description;
    Entries entries;
    int port;
};

class PortEntry : public testing::TestWithParam<PortCase>
{
};

TEST_P (PortEntry, ReadsTheLeadingDecimalNumber)
{
    // Leading white space is skipped and one sign is read, then digits up to the first other
    // character. "0x1F" stops at 'x' and gives 0, and values past the int range stop at INT_MAX or
    // INT_MIN.
    EXPECT_EQ (discoveredRecord ("peer::Peer", GetParam().entries).port, GetParam().port);
}

// Entries holding only the port, so the host stays the back end's default.
Entries port (const std::string& value) { return { { "herald_port", value } }; }

INSTANTIATE_TEST_SUITE_P (
    Ports, PortEntry,
    testing::Values (
        PortCase { "Digits", port ("6512"), 6512 },
        PortCase { "DigitsThenText", port ("6512/udp"), 6512 },
        PortCase { "DigitsThenSpaceThenDigits", port ("65 12"), 65 },
        PortCase { "LeadingWhiteSpaceAndMinus", port (" \t\n-42"), -42 },
        PortCase { "LeadingPlus", port ("+7"), 7 },
        PortCase { "LeadingZeros", port ("007"), 7 },
        PortCase { "Missing", {}, 0 },
        PortCase { "Empty", port (""), 0 },
        PortCase { "NonNumeric", port ("port"), 0 },
        PortCase { "SignWithoutDigits", port ("-"), 0 },
        PortCase { "SpaceAfterSign", port ("- 5"), 0 },
        PortCase { "Hexadecimal", port ("0x1F"), 0 },
        PortCase { "LargestInt", port ("2147483647"), INT_MAX },
        PortCase { "SmallestInt", port ("-2147483648"), INT_MIN },
        PortCase { "AboveIntStopsAtLargest", port ("2147483648"), INT_MAX },
        PortCase { "FarAboveIntStopsAtLargest", port ("99999999999999999999999"), INT_MAX },
        PortCase { "BelowIntStopsAtSmallest", port ("-2147483649"), INT_MIN }),
    byDescription);

//==============================================================================
struct AddressCase
{
    const char* description;
    std::string hostTarget;
    juce::String ipAddress;
    bool isLocal;
};

class HostAddress : public testing::TestWithParam<AddressCase>
{
};

TEST_P (HostAddress, IsLookedUpAndComparedWithThisMachine)
{
    const auto record = discoveredRecord ("peer::Peer", { { "herald_host", GetParam().hostTarget } });
    EXPECT_EQ (record.ipAddress, GetParam().ipAddress);
    EXPECT_EQ (record.isLocal, GetParam().isLocal);
}

// Literal addresses and /etc/hosts answer without asking any name server; the .invalid
// domain never resolves.
INSTANTIATE_TEST_SUITE_P (
    Addresses, HostAddress,
    testing::Values (
        AddressCase { "Localhost", "localhost", "127.0.0.1", true },
        AddressCase { "LoopbackLiteral", "127.0.0.1", "127.0.0.1", true },
        AddressCase { "OtherMachine", "192.0.2.17", "192.0.2.17", false },
        // Loopback traffic reaches it, but no interface carries it.
        AddressCase { "OtherLoopbackAddress", "127.0.0.2", "127.0.0.2", false },
        AddressCase { "Unresolvable", "no-such-peer.invalid.", "", false }),
    byDescription);

TEST (HostAddress, DefaultHostOfTheTestBackEndIsLocal)
{
    // With no entries the back end's host "localhost" is used, and the missing port entry reads as
    // 0.
    const auto record = discoveredRecord ("peer::Peer", {});
    EXPECT_EQ (record.hostName, "localhost");
    EXPECT_EQ (record.ipAddress, "127.0.0.1");
    EXPECT_TRUE (record.isLocal);
    EXPECT_EQ (record.port, 0);
}

TEST (HostAddress, AnyInterfaceAddressOfThisMachineIsLocal)
{
    // The false argument leaves out IPv6 addresses; every IPv4 address on an interface of this
    // machine, not only loopback, must count as local.
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
    {
        const auto record = discoveredRecord ("peer::Peer", { { "herald_host", address.toString().toStdString() } });
        EXPECT_EQ (record.ipAddress, address.toString());
        EXPECT_TRUE (record.isLocal) << address.toString();
    }
}

//==============================================================================
TEST (ZeroConfManager, StartsEmptyAndBrowsesNothingBeforeStart)
{
    const auto peer = announce ("peer::Peer");
    // The announcer already exists, yet without startBrowsing the manager has polled nothing.
    ZeroConfManager manager (herald::TEST_DRIVER);
    EXPECT_TRUE (manager.services.empty());
}

TEST (ZeroConfManager, FirstPollRunsInsideStartBrowsing)
{
    const auto peer = announce ("peer::Peer");
    Discovery discovery;

    ASSERT_EQ (discovery.notifications(), 1u);
    EXPECT_EQ (discovery.delegate.notifiedLists[0].size(), 1u);
}

TEST (ZeroConfManager, ListKeepsInstanceNameOrderNotDisplayNameOrder)
{
    const auto second = announce ("b-peer::Alpha");
    const auto first = announce ("a-peer::Zulu");
    const auto third = announce ("c-peer::Mike");
    Discovery discovery;

    // The order follows the whole instance name, so "a-peer::Zulu" comes before "b-peer::Alpha".
    EXPECT_EQ (discovery.uuids(), (std::vector<juce::String> { "a-peer", "b-peer", "c-peer" }));
}

TEST (ZeroConfManager, EachEventRebuildsBeforeTheDelegateIsTold)
{
    Discovery discovery;
    // No announcers at the first poll, so startBrowsing found nothing to notify about.
    EXPECT_EQ (discovery.notifications(), 0u);

    auto a = announce ("a::A");
    auto b = announce ("b::B");
    discovery.poll();

    // One notification per added instance, each after a rebuild of the whole table.
    ASSERT_EQ (discovery.notifications(), 2u);
    // Both lists hold both instances, because each event rebuilds from the whole table, not from
    // that event alone.
    EXPECT_EQ (discovery.delegate.notifiedLists[0].size(), 2u);
    EXPECT_EQ (discovery.delegate.notifiedLists[1].size(), 2u);

    b.reset();
    discovery.poll();
    ASSERT_EQ (discovery.notifications(), 3u);
    EXPECT_EQ (discovery.uuids(), std::vector<juce::String> { "a" });
}

TEST (ZeroConfManager, NoEventNoNotification)
{
    const auto peer = announce ("peer::Peer");
    Discovery discovery;

    discovery.poll();
    discovery.poll();
    // The two extra polls saw no events and added no notifications.
    EXPECT_EQ (discovery.notifications(), 1u);
}

TEST (ZeroConfManager, InstanceReportedTwiceKeepsOneRecordAndNotifiesEachTime)
{
    // Two announcers under one name: one table entry, reported as added twice and,
    // when one goes, removed while the entry stays.
    const auto first = announce ("peer::Peer", { { "herald_port", "1" } });
    Discovery discovery;
    ASSERT_EQ (discovery.notifications(), 1u);

    // A second announcer under the same name is reported as another addition, but the table keeps
    // a single entry.
    auto second = announce ("peer::Peer", { { "herald_port", "1" } });
    discovery.poll();
    ASSERT_EQ (discovery.notifications(), 2u);
    EXPECT_EQ (discovery.delegate.notifiedLists[1].size(), 1u);

    second.reset();
    discovery.poll();
    ASSERT_EQ (discovery.notifications(), 3u);
    // The removal still notifies, while the first announcer keeps the entry listed.
    EXPECT_EQ (discovery.delegate.notifiedLists[2].size(), 1u);
    EXPECT_EQ (discovery.uuids(), std::vector<juce::String> { "peer" });
}

TEST (ZeroConfManager, SameIdentifierTwiceGivesTwoRecords)
{
    const auto one = announce ("peer::Studio");
    const auto other = announce ("peer::Stage");
    Discovery discovery;

    ASSERT_EQ (discovery.manager.services.size(), 2u);
    // "peer::Stage" sorts before "peer::Studio"; both use the default host, so their addresses
    // match.
    EXPECT_EQ (discovery.manager.services[0].name, "Stage");
    EXPECT_EQ (discovery.manager.services[1].name, "Studio");
    EXPECT_EQ (discovery.manager.services[0].ipAddress, discovery.manager.services[1].ipAddress);
}

TEST (ZeroConfManager, LastInstanceRemovedEmptiesTheListAndNotifies)
{
    auto peer = announce ("peer::Peer");
    Discovery discovery;
    ASSERT_EQ (discovery.manager.services.size(), 1u);

    peer.reset();
    discovery.poll();

    EXPECT_TRUE (discovery.manager.services.empty());
    ASSERT_EQ (discovery.notifications(), 2u);
    EXPECT_TRUE (discovery.delegate.notifiedLists[1].empty());
}

TEST (ZeroConfManager, WithoutDelegateTheListIsStillRebuilt)
{
    auto peer = announce ("peer::Peer");
    ZeroConfManager manager (herald::TEST_DRIVER);
    // No delegate is set; the rebuild must still happen with nothing to notify.
    manager.startBrowsing();
    ASSERT_EQ (manager.services.size(), 1u);

    peer.reset();
    manager.timerCallback();
    EXPECT_TRUE (manager.services.empty());
}

TEST (ZeroConfManager, TimerPollsOnTheMessageThread)
{
    Discovery discovery;
    // Announced after the first poll, so only a timer poll, run while messages are pumped, can
    // list it.
    const auto peer = announce ("peer::Peer");

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return discovery.notifications() > 0; }, 10000));
    EXPECT_EQ (discovery.uuids(), std::vector<juce::String> { "peer" });
}
} // namespace

namespace
{
//==============================================================================
// A host may construct one plug-in instance (or a description) on a thread of its own
// while another instance's manager polls on the message thread: their lookups overlap.
TEST (ZeroConfManager, LookupsOnTwoThreadsAtOnceKeepTheirOwnAnswers)
{
    const auto near = announce ("near::Near", { { "herald_host", "127.0.0.1" } });
    const auto far = announce ("far::Far", { { "herald_host", "192.0.2.17" } });

    // Atomic because both threads increment it.
    std::atomic<int> wrongAnswers { 0 };
    const auto rebuildRepeatedly = [&]
    {
        // Each thread has its own manager, so only the lookups beneath them are shared.
        ZeroConfManager manager (herald::TEST_DRIVER);
        manager.startBrowsing();

        for (int i = 0; i < 3000; ++i)
        {
            // The rebuild reads the whole table, so an empty argument is enough to trigger it.
            manager.instanceAdded ({});
            // "far::Far" sorts before "near::Near", so index 0 must carry far's address and index
            // 1 near's.
            if (manager.services.size() != 2 || manager.services[0].ipAddress != "192.0.2.17"
                || manager.services[1].ipAddress != "127.0.0.1")
                ++wrongAnswers;
        }
    };

    // One rebuilding thread of its own alongside the test's own thread, so lookups from the two
    // overlap.
    std::thread other (rebuildRepeatedly);
    rebuildRepeatedly();
    other.join();

    EXPECT_EQ (wrongAnswers.load(), 0);
}
} // namespace
