// What DNS-SD reports about peers: instance names that come and go, and for each new one
// a resolve reply with a host target and TXT bytes. The DNS-SD back end turns them into
// its table in its own callbacks, and the discovery manager into its list of services.
// The list must hold one record per instance in the table, in the order of the instance
// names, each split at its first "::". The delegate hears of every removal, and of every
// instance whose latest report in a poll resolved: a poll resolves what it found once
// the browse's reports are in, so an instance reported again, or gone, before then is
// resolved for its latest report only, or not at all. A poll begins a bounded number of
// resolutions, at least one while any wait; the rest begin on the polls that follow, as
// the timer makes them, so each poll here goes on until none waits.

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

        std::set<std::string> listed;
        std::vector<std::string> seen;
        int expectedNotifications = 0;
        // Reported in the poll to come, each with whether its resolution succeeds.
        std::map<std::string, bool> reportedSincePoll;

        const auto poll = [&]
        {
            for (const auto& [instance, resolves] : std::exchange (reportedSincePoll, {}))
            {
                if (resolves)
                {
                    listed.insert (instance);
                    ++expectedNotifications;
                }
            }

            manager.timerCallback();
            for (auto waiting = dnssd::reportsAwaitingResolution(); waiting > 0;)
            {
                manager.timerCallback();
                const auto stillWaiting = dnssd::reportsAwaitingResolution();
                if (stillWaiting >= waiting)
                    quorvel::fuzz::fail ("a poll began no resolution while reported instances waited");
                waiting = stillWaiting;
            }

            checkList (manager, listed);
        };

        while (input.remaining_bytes() > 0)
        {
            const auto removal = input.ConsumeIntegralInRange (0, 3) == 0;
            auto instance = seen.empty() || input.ConsumeBool()
                                ? input.ConsumeRandomLengthString (80)
                                : seen[input.ConsumeIntegralInRange<std::size_t> (0, seen.size() - 1)];
            // Names travel as C strings.
            instance = instance.c_str();

            if (removal)
            {
                dnssd::queueRemoved (instance);
                reportedSincePoll.erase (instance);
                listed.erase (instance);
                ++expectedNotifications;
            }
            else
            {
                dnssd::ResolveReply reply;
                reply.error = input.ConsumeIntegralInRange (0, 7) == 0 ? -65537 - input.ConsumeIntegralInRange (0, 22) : 0;
                reply.hasHostTarget = input.ConsumeIntegralInRange (0, 15) != 0;
                reply.hostTarget = input.ConsumeRandomLengthString (64);
                reply.txt = input.ConsumeBytes<std::uint8_t> (input.ConsumeIntegralInRange<std::size_t> (0, 700));
                dnssd::queueAdded (instance, reply);
                reportedSincePoll[instance] = reply.error == 0;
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
