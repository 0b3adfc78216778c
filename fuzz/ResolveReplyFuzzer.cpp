// What DNS-SD reports about peers: instance names that come and go on one interface or
// another, and for each new one a resolve reply with a host target and TXT bytes. The
// DNS-SD back end turns them into its table in its own callbacks, and the discovery
// manager into its list of services. The list must hold one record per instance in the
// table, in the order of the instance names, each split at its first "::". An instance is
// one entry however many interfaces report it: the delegate hears of its removal once no
// interface reports it any more, and of its addition when its resolution succeeds, which
// a poll begins for an instance not yet listed, for its latest report, once the browse's
// reports are in; a report of a listed instance, on a further interface or again, changes
// nothing. A poll handles a bounded part of what waits, but each poll makes headway: the
// manager polls again soon while anything is left, so each poll here goes on until
// nothing waits.

#include "FuzzSupport.h"
#include "ScriptedDnssd.h"
#include "ZeroConfManager.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dnssd = quorvel::fuzz::dnssd;

namespace
{
struct CountingDelegate : public ZeroConfManager::Delegate
{
    void zeroConfServicesChanged() override { ++notifications; }
    int notifications = 0;
};

void checkList (const ZeroConfManager& manager, const std::set<std::string>& instances)
{
    if (manager.services.size() != instances.size())
        quorvel::fuzz::fail ("the list does not hold one record per instance");

    auto service = manager.services.begin();
    for (const auto& instance : instances)
        quorvel::fuzz::checkSplitName (*service++, instance);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);

    {
        ZeroConfManager manager ("_vontrel._udp.");
        CountingDelegate delegate;
        manager.setDelegate (&delegate);
        manager.startBrowsing();

        // The reports that stand, per instance: how many on each interface.
        std::map<std::string, std::map<std::uint32_t, int>> standing;
        std::set<std::string> listed;
        std::vector<std::string> seen;
        int expectedNotifications = 0;
        // Not listed and reported since the last poll, each with whether the resolution of
        // its latest report succeeds.
        std::map<std::string, bool> resolvedAtPoll;

        // A browse reply to hand over weighs more than the resolution it may bring along.
        const auto waiting = [] { return 2 * dnssd::browseRepliesWaiting() + dnssd::reportsAwaitingResolution(); };

        const auto poll = [&]
        {
            for (const auto& [instance, resolves] : std::exchange (resolvedAtPoll, {}))
            {
                if (resolves)
                {
                    listed.insert (instance);
                    ++expectedNotifications;
                }
            }

            manager.timerCallback();
            for (auto left = waiting(); left > 0;)
            {
                manager.timerCallback();
                const auto stillLeft = waiting();
                if (stillLeft >= left)
                    quorvel::fuzz::fail ("a poll made no headway while replies or reported instances waited");
                left = stillLeft;
            }

            checkList (manager, listed);
        };

        while (input.remaining_bytes() > 0)
        {
            // One byte: a removal one time in four, on interface 1 or 2.
            const auto kind = input.ConsumeIntegralInRange (0, 7);
            const auto removal = kind % 4 == 0;
            const auto interface = static_cast<std::uint32_t> (1 + kind / 4);
            auto instance = seen.empty() || input.ConsumeBool()
                                ? input.ConsumeRandomLengthString (80)
                                : seen[input.ConsumeIntegralInRange<std::size_t> (0, seen.size() - 1)];
            // Names travel as C strings.
            instance = instance.c_str();

            if (removal)
            {
                dnssd::queueRemoved (instance, interface);

                const auto reported = standing.find (instance);
                if (reported != standing.end() && reported->second.count (interface) != 0
                    && --reported->second[interface] == 0)
                {
                    reported->second.erase (interface);
                    if (reported->second.empty())
                    {
                        standing.erase (reported);
                        resolvedAtPoll.erase (instance);
                        listed.erase (instance);
                        ++expectedNotifications;
                    }
                }
            }
            else
            {
                dnssd::ResolveReply reply;
                reply.error = input.ConsumeIntegralInRange (0, 7) == 0 ? -65537 - input.ConsumeIntegralInRange (0, 22) : 0;
                reply.hasHostTarget = input.ConsumeIntegralInRange (0, 15) != 0;
                reply.hostTarget = input.ConsumeRandomLengthString (64);
                reply.txt = input.ConsumeBytes<std::uint8_t> (input.ConsumeIntegralInRange<std::size_t> (0, 700));
                dnssd::queueAdded (instance, interface, reply);
                ++standing[instance][interface];
                if (listed.count (instance) == 0)
                    resolvedAtPoll[instance] = reply.error == 0;
                seen.push_back (instance);
            }

            // A poll every few events, as the timer makes them.
            if (input.ConsumeIntegralInRange (0, 3) == 0)
                poll();
        }

        poll();

        if (delegate.notifications != expectedNotifications)
            quorvel::fuzz::fail ("the delegate was not told once per instance event");
    }

    if (dnssd::openReferences() != 0)
        quorvel::fuzz::fail ("a DNS-SD reference outlived the manager");

    return 0;
}
