#pragma once

#include <juce_events/juce_events.h>

#include "ZeroConfService.h"
#include "herald/Herald.h"

#include <memory>
#include <string>
#include <vector>

/**
    Keeps the list of destinations: every instance of one DNS-SD service type, browsed
    on all interfaces and polled every 2000 ms on the message thread, and sooner while
    the service has more to say than one poll takes in. Each instance that appears or
    goes rebuilds the whole list, after which the delegate is told.

    Host names are looked up away from the message thread: a record is listed at once,
    with the address remembered for its host (empty until the first look-up answers), and
    the list is rebuilt when an answer arrives; the delegate is told when that changed it.

    Constructed and started on the owner's thread, polled on the message thread, and
    `services` is read there only. Only stopBrowsing() and the destructor may run on
    another thread: they wait for a poll, or the taking in of an answer, in progress.
*/
class ZeroConfManager : public herald::Listener,
                        private juce::Timer
{
public:
    /** Told, synchronously, each time `services` has been rebuilt for an instance event
        (from inside a poll), and each time a host's address changed it (on the message
        thread). */
    class Delegate
    {
    public:
        virtual void zeroConfServicesChanged() = 0;

        /** The records the owner looks for: those whose identifier is uuid (none when it
            is empty) and, with onThisMachine, those whose peer runs on this machine. */
        struct Sought
        {
            juce::String uuid;
            bool onThisMachine = false;
        };

        /** Asked at every rebuild, under the manager's own lock: the hosts of the records
            sought keep their addresses when the network lists more hosts than can be
            remembered. */
        virtual Sought soughtRecords() { return {}; }

        virtual ~Delegate() = default;
    };

    explicit ZeroConfManager (const juce::String& serviceType);
    ~ZeroConfManager() override;

    /** Set this before startBrowsing(): its first poll may already notify. */
    void setDelegate (Delegate* newDelegate);

    /** Starts browsing and polls once at once, so that the first notification can come
        before this returns; from then on the timer polls. */
    void startBrowsing();

    /** Ends polling for good and forgets the delegate: after this returns, no poll, no
        answer of a look-up and no notification reaches the manager or its delegate. Waits
        for one in progress on another thread, so it must not be called from inside a
        notification. */
    void stopBrowsing();

    void timerCallback() override;

    void instanceAdded (const std::string& instance) override;
    void instanceRemoved (const std::string& instance) override;

private:
    class Listening;

    void poll();
    void rebuildAndNotify (const std::string* announcedInstance);
    void rebuildServiceList (const std::string* announcedInstance);
    void addressesArrived();

    std::unique_ptr<herald::Herald> heraldClient;

public:
    /** One record per discovered instance, in ascending order of instance name. */
    std::vector<ZeroConfService> services;

private:
    Delegate* delegate = nullptr;

    // Shared with the look-ups under way and the answers on their way to the message
    // thread, so that it outlives the manager; every poll and every answer holds its lock.
    std::shared_ptr<Listening> listening;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeroConfManager)
};
