#pragma once

#include <juce_events/juce_events.h>

#include "ZeroConfService.h"
#include "herald/Herald.h"

#include <memory>
#include <string>
#include <vector>

/**
    Keeps the list of destinations: every instance of one DNS-SD service type, browsed
    on all interfaces and polled every 2000 ms on the message thread. Each instance that
    appears or goes rebuilds the whole list, after which the delegate is told.

    Not thread-safe: constructed and started on the owner's thread, polled on the
    message thread, and `services` is read there only.
*/
class ZeroConfManager : public herald::Listener,
                        private juce::Timer
{
public:
    /** Told, synchronously and from inside a poll, each time `services` has been rebuilt. */
    class Delegate
    {
    public:
        virtual void zeroConfServicesChanged() = 0;
        virtual ~Delegate() = default;
    };

    explicit ZeroConfManager (const juce::String& serviceType);
    ~ZeroConfManager() override;

    /** Set this before startBrowsing(): its first poll may already notify. */
    void setDelegate (Delegate* newDelegate);

    /** Starts browsing and polls once at once, so that the first notification can come
        before this returns; from then on the timer polls. */
    void startBrowsing();

    void timerCallback() override;

    void instanceAdded (const std::string& instance) override;
    void instanceRemoved (const std::string& instance) override;

private:
    void rebuildAndNotify();
    void rebuildServiceList();

    std::unique_ptr<herald::Herald> heraldClient;

public:
    /** One record per discovered instance, in ascending order of instance name. */
    std::vector<ZeroConfService> services;

private:
    Delegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeroConfManager)
};
