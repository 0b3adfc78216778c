#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostNameResolver.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RunningProgram.h"
#include "SavedState.h"
#include "ZeroConfManager.h"

#include "herald/TestHerald.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

// A network with more hosts than the resolver remembers (256), every one of which
// answers: the daemon of the case's own answers for them from its hosts file, and
// announces the processor's crowd from service files. Each case runs through its ctest
// entry, next to an avahi-daemon of its own (those files are replaced under it), never
// next to the daemon that other cases share.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string crowdHost (int i) { return "crowd-" + std::to_string (i) + ".local"; }

// 198.18.0.0/15 is kept for tests of network devices: nothing there answers the link.
std::string crowdAddress (int i) { return "198.18." + std::to_string (i / 200) + "." + std::to_string (i % 200 + 1); }

// Whether the daemon answers for the name with the address, within the time.
bool daemonAnswers (const std::string& name, const std::string& address, std::chrono::seconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline)
    {
        quorvel::test::RunningProgram resolve ("avahi-resolve", { "-4", "-n", name });
        (void) resolve.waitForExit (10s);
        if (resolve.output().find (address) != std::string::npos)
            return true;
        std::this_thread::sleep_for (200ms);
    }
    return false;
}

class HostsPastTheBound : public herald_tests::DnssdTest
{
protected:
    void SetUp() override
    {
        herald_tests::DnssdTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;

        const char* own = std::getenv ("QUORVEL_DAEMON_OF_ITS_OWN");
        const char* daemon = std::getenv ("QUORVEL_AVAHI_PID");
        ASSERT_TRUE (own != nullptr && std::string (own) == "1" && daemon != nullptr)
            << "replaces the hosts file of its daemon: run it through its ctest entry, which gives it a daemon of its own";
        daemonPid = std::stoi (daemon);
    }

    void TearDown() override
    {
        if (servicesMounted)
            ::umount2 ("/etc/avahi/services", MNT_DETACH);
        if (mounted)
            ::umount2 ("/etc/avahi/hosts", MNT_DETACH);
        if (! hostsFile.empty())
            std::remove (hostsFile.c_str());
        if (! servicesFolder.empty())
            std::filesystem::remove_all (servicesFolder);
    }

    // The daemon announces these instances of the link's type, each on its host, from the
    // next reload on (answerFor reloads).
    void announceFromFiles (const std::vector<std::pair<std::string, std::string>>& instancesAndHosts)
    {
        servicesFolder = "/tmp/quorvel-crowd-services-" + std::to_string (::getpid());
        std::filesystem::create_directories (servicesFolder);
        int i = 0;
        for (const auto& [instance, host] : instancesAndHosts)
        {
            std::ofstream file (servicesFolder + "/" + std::to_string (i++) + ".service");
            file << "<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                 << "<service-group><name>" << instance << "</name><service><type>_vontrel._udp</type><port>7777</port>"
                 << "<host-name>" << host << "</host-name><txt-record>herald_port=6512</txt-record></service></service-group>\n";
            ASSERT_TRUE (file.good());
        }

        ASSERT_EQ (::mount (servicesFolder.c_str(), "/etc/avahi/services", nullptr, MS_BIND, nullptr), 0) << std::strerror (errno);
        servicesMounted = true;
    }

    // The daemon answers for crowd-0.local ... crowd-(count - 1).local from now on.
    void answerForCrowd (int count)
    {
        std::vector<std::pair<std::string, std::string>> hosts;
        for (int i = 0; i < count; ++i)
            hosts.emplace_back (crowdHost (i), crowdAddress (i));
        answerFor (hosts);
    }

    // Names and their addresses, which the daemon answers for from now on.
    void answerFor (const std::vector<std::pair<std::string, std::string>>& hosts)
    {
        hostsFile = "/tmp/quorvel-crowd-hosts-" + std::to_string (::getpid());
        {
            std::ofstream file (hostsFile);
            for (const auto& [name, address] : hosts)
                file << address << ' ' << name << '\n';
            ASSERT_TRUE (file.good());
        }

        ASSERT_EQ (::mount (hostsFile.c_str(), "/etc/avahi/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror (errno);
        mounted = true;
        ASSERT_EQ (::kill (daemonPid, SIGHUP), 0);

        ASSERT_TRUE (daemonAnswers (hosts.front().first, hosts.front().second, 30s));
        ASSERT_TRUE (daemonAnswers (hosts.back().first, hosts.back().second, 30s));
    }

    pid_t daemonPid = -1;
    std::string hostsFile;
    bool mounted = false;
    std::string servicesFolder;
    bool servicesMounted = false;
};

//==============================================================================
// Told of answers as discovery is; each time, asks for every name again, as discovery's
// rebuild does.
class RebuildingClient : public HostNameResolver::Client
{
public:
    void answerArrived() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            told = true;
        }
        toldChanged.notify_all();
    }

    bool waitForAnswer (std::chrono::milliseconds patience)
    {
        std::unique_lock<std::mutex> lock (mutex);
        const bool answered = toldChanged.wait_for (lock, patience, [this] { return told; });
        told = false;
        return answered;
    }

private:
    std::mutex mutex;
    std::condition_variable toldChanged;
    bool told = false;
};

struct Passes
{
    int count = 0;
    bool settled = false;
    std::vector<std::size_t> withAddressPerPass;
    std::set<std::string> withAddress;
    // Names that had an address in one pass and none in the next.
    std::set<std::string> lost;
};

// Passes that discovery would make, one per answer, until one second passes without an
// answer or five seconds are up.
Passes rebuildUntilSettled (HostNameResolver& resolver, const std::vector<std::string>& names, const std::string& sought)
{
    const auto client = std::make_shared<RebuildingClient>();
    const auto end = Clock::now() + 5s;
    Passes passes;

    while (Clock::now() < end)
    {
        resolver.namesInUse (client, names, { sought });

        std::set<std::string> withAddress;
        for (const auto& name : names)
            if (! resolver.addressOf (name, false, client).address.empty())
                withAddress.insert (name);

        for (const auto& name : passes.withAddress)
            if (withAddress.count (name) == 0)
                passes.lost.insert (name);

        ++passes.count;
        passes.withAddressPerPass.push_back (withAddress.size());
        passes.withAddress = std::move (withAddress);

        if (! client->waitForAnswer (1s))
        {
            passes.settled = true;
            break;
        }
    }

    return passes;
}

std::string perPass (const Passes& passes)
{
    std::string text;
    for (const auto known : passes.withAddressPerPass)
        text += std::to_string (known) + " ";
    return text;
}

struct CrowdCase
{
    const char* name;
    // 0: the resolver as it comes.
    std::size_t namesKept;
    // What the bound promises, written here rather than read from the resolver.
    int bound;
    int hosts;
};

void PrintTo (const CrowdCase& c, std::ostream* os) { *os << c.name; }

class ResolverPastItsBound : public HostsPastTheBound, public testing::WithParamInterface<CrowdCase>
{
};

// Every name answers, one more than fits or twice as many: the first ones asked keep
// their places and their addresses, the sought one (asked last) takes one, the rest wait,
// and the passes stop once every name with a place has answered.
TEST_P (ResolverPastItsBound, ServesAStableSetAndSettles)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (answerForCrowd (c.hosts));

    HostNameResolver::Bounds bounds;
    if (c.namesKept != 0)
        bounds.namesKept = c.namesKept;
    HostNameResolver resolver ({}, bounds);

    std::vector<std::string> names;
    for (int i = 0; i < c.hosts; ++i)
        names.push_back (crowdHost (i));
    const auto sought = names.back();

    const auto passes = rebuildUntilSettled (resolver, names, sought);

    EXPECT_TRUE (passes.settled) << passes.count << " passes in 5 s; with an address per pass: " << perPass (passes);
    // Each pass after the first comes from an answer, and each name with a place is
    // looked up once.
    EXPECT_LE (passes.count, c.bound + 1) << perPass (passes);
    EXPECT_EQ (passes.withAddress.size(), static_cast<std::size_t> (c.bound)) << perPass (passes);
    EXPECT_EQ (passes.withAddress.count (sought), 1u) << "the sought name waits";
    EXPECT_TRUE (passes.lost.empty()) << passes.lost.size() << " names lost their addresses, " << *passes.lost.begin();

    // Settled: the same names again, and nothing more is looked up.
    const auto again = rebuildUntilSettled (resolver, names, sought);
    EXPECT_EQ (again.count, 1);
    EXPECT_EQ (again.withAddress, passes.withAddress);
}

INSTANTIATE_TEST_SUITE_P (HostNameResolver, ResolverPastItsBound,
                          testing::Values (CrowdCase { "OneMoreThanItKeeps", 8, 8, 9 },
                                           CrowdCase { "TwiceAsManyAsItKeeps", 8, 8, 16 },
                                           CrowdCase { "OneMoreThanTheDefault", 0, 256, 257 },
                                           CrowdCase { "TwiceTheDefault", 0, 256, 512 }),
                          [] (const testing::TestParamInfo<CrowdCase>& p) { return std::string (p.param.name); });

//==============================================================================
// Discovery as the processor runs it, with the process-wide resolver: one record per
// host, all announced at once (through the test back end, whose records name any host),
// and the record sought listed after all the others.
struct SeekingDelegate : public ZeroConfManager::Delegate
{
    void zeroConfServicesChanged() override
    {
        ++notifications;
        lastNotified = Clock::now();
    }

    Sought soughtRecords() override { return sought; }

    Sought sought;
    int notifications = 0;
    Clock::time_point lastNotified = Clock::now();
};

struct Discovery
{
    ZeroConfManager manager { herald::TEST_DRIVER };
    SeekingDelegate delegate;
    std::vector<std::unique_ptr<herald::test::Herald>> announcers;
    // Changes of the list after the announcements' own, until it settled.
    int changes = 0;
    bool settled = false;

    static constexpr auto soughtUuid = "zz-sought";

    // One record per crowd host, then the sought record on its host; started, and run
    // until the list has not changed for 3 s (the timer polls meanwhile).
    void run (const std::vector<std::string>& crowdHosts, const std::string& soughtHost, ZeroConfManager::Delegate::Sought sought)
    {
        int i = 0;
        for (const auto& host : crowdHosts)
            announce ("crowd-" + std::to_string (1000 + i++) + "::Crowd", host);
        announce (std::string (soughtUuid) + "::Sought", soughtHost);

        delegate.sought = sought;
        manager.setDelegate (&delegate);
        manager.startBrowsing();
        ASSERT_EQ (manager.services.size(), crowdHosts.size() + 1);
        ASSERT_EQ (manager.services.back().uuid, juce::String (soughtUuid));

        const int announced = delegate.notifications;
        settled = quorvel::test::pumpMessagesUntil ([&] { return Clock::now() - delegate.lastNotified > 3s; }, 30000);
        changes = delegate.notifications - announced;
    }

    void announce (const std::string& instance, const std::string& host)
    {
        announcers.push_back (std::make_unique<herald::test::Herald> (herald::TEST_DRIVER));
        announcers.back()->data = { { "herald_host", host + "." }, { "herald_port", "6512" } };
        ASSERT_TRUE (announcers.back()->announce (0, instance));
    }

    const ZeroConfService& sought() const { return manager.services.back(); }

    long withAddress() const
    {
        return std::count_if (manager.services.begin(), manager.services.end(),
                              [] (const ZeroConfService& s) { return s.ipAddress.isNotEmpty(); });
    }

    ~Discovery() { manager.stopBrowsing(); }
};

struct DiscoveryCase
{
    const char* name;
    int hosts;
    bool soughtOnThisMachine;
};

void PrintTo (const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryPastTheBound : public HostsPastTheBound, public testing::WithParamInterface<DiscoveryCase>
{
};

// The record sought by its identifier, or as the one on this machine: its host is the
// name the daemon gives this machine, which the daemon answers for itself.
TEST_P (DiscoveryPastTheBound, ListsTheSoughtRecordWithItsAddress)
{
    const auto& c = GetParam();
    constexpr int bound = 256;

    ASSERT_NO_FATAL_FAILURE (answerForCrowd (c.hosts));
    std::vector<std::string> crowd;
    for (int i = 0; i < c.hosts; ++i)
        crowd.push_back (crowdHost (i));

    std::string soughtHost = herald_tests::daemonHostName();
    ASSERT_FALSE (soughtHost.empty());
    ZeroConfManager::Delegate::Sought sought;
    sought.onThisMachine = c.soughtOnThisMachine;
    if (! c.soughtOnThisMachine)
    {
        sought.uuid = Discovery::soughtUuid;
        soughtHost = crowd.back();
        crowd.pop_back();
    }

    Discovery discovery;
    ASSERT_NO_FATAL_FAILURE (discovery.run (crowd, soughtHost, sought));

    EXPECT_TRUE (discovery.settled) << discovery.changes << " changes";
    EXPECT_LE (discovery.changes, bound) << "more changes than answers";
    EXPECT_EQ (discovery.withAddress(), bound);
    EXPECT_TRUE (discovery.sought().ipAddress.isNotEmpty()) << "the sought record waits";
    if (c.soughtOnThisMachine)
    {
        EXPECT_TRUE (discovery.sought().isLocal);
    }
}

INSTANTIATE_TEST_SUITE_P (ZeroConfManager, DiscoveryPastTheBound,
                          testing::Values (DiscoveryCase { "OneMoreHostThanRemembered", 257, false },
                                           DiscoveryCase { "TwiceAsManyHosts", 512, false },
                                           DiscoveryCase { "OnThisMachineAmongTwiceAsMany", 512, true }),
                          [] (const testing::TestParamInfo<DiscoveryCase>& p) { return std::string (p.param.name); });

// Names that the daemon is never asked for (they fail at once) fill every place, so the
// daemon never says which name it gives this machine: the system's host name stands for
// it, as the daemon takes that unless told otherwise. Here the daemon answers for that
// name with an address of an interface of this machine.
using ThisMachinePastTheBound = HostsPastTheBound;

TEST_F (ThisMachinePastTheBound, IsFoundBeforeTheDaemonHasNamedIt)
{
    char systemName[256] = {};
    ASSERT_EQ (::gethostname (systemName, sizeof (systemName) - 1), 0);
    const auto thisMachine = std::string (systemName).substr (0, std::string (systemName).find ('.')) + ".local";
    ASSERT_NE (thisMachine, herald_tests::daemonHostName() + ".local") << "the daemon has the system's name";

    // An interface the daemon does not serve, so that the address is this machine's but not
    // the daemon's own.
    const std::string address = "198.19.255.1";
    for (const std::vector<std::string>& command : { std::vector<std::string> { "link", "add", "qhere0", "type", "veth", "peer", "name", "qhere1" },
                                                     std::vector<std::string> { "addr", "add", address + "/32", "dev", "qhere0" },
                                                     std::vector<std::string> { "link", "set", "qhere0", "up" } })
    {
        quorvel::test::RunningProgram ip ("ip", command);
        ASSERT_EQ (ip.waitForExit (10s).value_or (-1), 0) << ip.errors();
    }
    ASSERT_NO_FATAL_FAILURE (answerFor ({ { thisMachine, address } }));

    std::vector<std::string> crowd;
    for (int i = 0; i < 512; ++i)
        crowd.push_back ("crowd-" + std::to_string (i) + ".invalid");

    ZeroConfManager::Delegate::Sought sought;
    sought.onThisMachine = true;
    Discovery discovery;
    ASSERT_NO_FATAL_FAILURE (discovery.run (crowd, thisMachine, sought));

    EXPECT_EQ (discovery.sought().ipAddress, juce::String (address)) << "the record on this machine waits";
    EXPECT_TRUE (discovery.sought().isLocal);
}

//==============================================================================
// The whole way: a document reopened next to as many announcers as hosts can be
// remembered, each on a host of its own, whose peer appears once they all have their
// addresses: on a host of its own, or on this machine for "Local". The processor tells
// discovery which records it seeks, and links to its peer.
struct RestoreCase
{
    const char* name;
    bool local;
};

void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoredPastTheBound : public HostsPastTheBound, public testing::WithParamInterface<RestoreCase>
{
};

TEST_P (RestoredPastTheBound, LinksToItsPeerAppearingAfterAllTheOthers)
{
    constexpr int bound = 256;
    std::vector<std::pair<std::string, std::string>> instances;
    for (int i = 0; i < bound; ++i)
        instances.emplace_back ("crowd-" + std::to_string (1000 + i) + "::Crowd", crowdHost (i));
    ASSERT_NO_FATAL_FAILURE (announceFromFiles (instances));
    ASSERT_NO_FATAL_FAILURE (answerForCrowd (bound + 1));

    QuorvelAudioProcessor processor;
    quorvel::test::restoreState (processor, GetParam().local ? "" : "zz-saved",
                                 GetParam().local ? Zundo::kLocalDestinationName : "Saved", "/Projects/Crowded.prj");
    const QuorvelLinkTestAccess access (processor);
    const auto& services = processor.zeroConfManager->services;
    const auto withAddress = [&]
    {
        return std::count_if (services.begin(), services.end(), [] (const ZeroConfService& s) { return s.ipAddress.isNotEmpty(); });
    };

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return withAddress() == bound; }, 60000))
        << services.size() << " listed, " << withAddress() << " with an address";

    // On this machine, the peer's host is the daemon's own name.
    std::vector<std::string> announcement { "-s", "zz-saved::Saved", "_vontrel._udp", "7777", "herald_port=6512" };
    if (! GetParam().local)
        announcement.insert (announcement.begin() + 1, { "-H", crowdHost (bound) });
    const auto peer = herald_tests::avahiPublish (announcement);

    const auto linked = quorvel::test::pumpMessagesUntil ([&] { return access.destination().uuid == "zz-saved"; }, 30000);
    EXPECT_TRUE (linked) << services.size() << " listed, " << withAddress() << " with an address";
    EXPECT_EQ (access.destination().ipAddress, juce::String (GetParam().local ? "127.0.0.1" : crowdAddress (bound)));
    EXPECT_EQ (withAddress(), bound);
}

INSTANTIATE_TEST_SUITE_P (HostsPastTheBound, RestoredPastTheBound,
                          testing::Values (RestoreCase { "SavedPeer", false }, RestoreCase { "Local", true }),
                          [] (const testing::TestParamInfo<RestoreCase>& p) { return std::string (p.param.name); });
} // namespace
