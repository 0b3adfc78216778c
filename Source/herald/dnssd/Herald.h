#pragma once

#include "herald/Herald.h"
#include "herald/dnssd/ServiceRef.h"

#include <dns_sd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace herald::dnssd
{
/**
    The back end on the system's DNS-SD service (dns_sd).

    All waiting happens in one event loop, _handleEvents(), which waits on the socket of
    one reference and lets the library read the replies; the library calls the callbacks
    below on the same thread, and they hand their outcome back through the result slot.

    Every reported instance waits in line for its resolution, which begins once the
    browse's replies of the poll are in. At most maxResolutionsUnderWay resolutions are
    under way at once: with Avahi's library each costs a thread, a daemon connection and
    a handful of descriptors, and an announcer that reports instances and never answers
    for them must not take those from the host. A resolution that has not answered
    within its turn gives its place up to the next in line, if any, and waits its turn
    again, later each time; instances not tried yet go before those tried again. A poll
    that found instances, or that has instances not yet tried in line, waits a short
    while for the answers; one that has not answered by then is taken in on a later
    poll.

    A browse that the daemon drops (it went away), or that cannot begin because the daemon
    is not running, begins again on a later poll, until it succeeds. Avahi's library never
    reports on a browse again once its daemon has gone, even when the daemon is back.

    Construction makes no DNS-SD call. Not thread-safe.
*/
class Herald : public herald::Herald::Impl
{
public:
    /** Resolutions open at once, per back end. */
    static constexpr int maxResolutionsUnderWay = 8;

    explicit Herald (const std::string& serviceType);
    ~Herald() override;

    std::string getClassName() const override;
    herald::Herald::Result announce (unsigned short port, const std::string& instance) override;
    void withdraw() override;
    bool isAnnounced() const override;
    herald::Herald::Result beginBrowsing (herald::Herald::Interface interface) override;
    herald::Herald::Result browse (int timeout) override;
    void endBrowsing() override;
    bool isBrowsing() const override;
    void _updateRecord() override;

private:
    using InstanceOnInterface = std::pair<std::string, uint32_t>;
    using Clock = std::chrono::steady_clock;

    herald::Herald::Result _handleEvents (DNSServiceRef ref, int timeout);
    void _processReply (DNSServiceRef ref);
    DNSServiceErrorType _startBrowse();
    void _beginAgainAfterTheDaemon();
    void _resolveInTurn (bool waitForAnswers);
    void _takeInAnswers (Clock::time_point until);
    void _endTurnsForThoseInLine (Clock::time_point now);
    void _beginResolutionsInLine (Clock::time_point until);
    void _resolve (const InstanceOnInterface& instance);
    void _awaitResolution (const InstanceOnInterface& instance);
    void _giveTurnUp (const InstanceOnInterface& instance, Clock::time_point now);
    int _resolutionsUnderWay() const;
    bool _untriedInLine() const;
    int _inLine (Clock::time_point now) const;
    void _forgetWhatWasNotReportedAgain();

    static void DNSSD_API _browseCBS (DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType error, const char* instance, const char* type,
                                      const char* domain, void* context);

    static void DNSSD_API resolveCBS_ (DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                                       uint16_t port, uint16_t txtLength, const unsigned char* txt, void* context);

    static void DNSSD_API registerCBS_ (DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                                        const char* instance, const char* type, const char* domain, void* context);

    ServiceRef announceRef;
    ServiceRef browseRef;
    // One-shot: the callbacks and the event loop put a code here, and _handleEvents
    // takes it out and leaves `pending` behind.
    int32_t result = herald::Result::pending;
    std::string browsedName;

    // Browsing was begun and not ended; a browse that is gone begins again on a poll.
    bool browsingWanted = false;
    herald::Herald::Interface browsedInterface = herald::Herald::allInterfaces;
    // Set by the browse callback: the daemon dropped the browse.
    bool browseLost = false;

    // After a browse began again, what was found before stays until the new browse has
    // had time to report it again; what it has not reported by then has gone.
    std::set<std::string> notReportedAgain;
    std::chrono::steady_clock::time_point reportAgainBy;

    // Reported instances that have not answered yet: under way (a reference is open) or
    // waiting in line.
    struct PendingResolution
    {
        std::string type;
        std::string domain;
        ServiceRef ref;
        // Place in line among those not tried yet since their latest report.
        uint64_t reportNumber = 0;
        // Tries since the latest report that did not answer in their turn.
        int triesGivenUp = 0;
        // While under way: when its turn is over. While waiting after a try: when it
        // may begin again.
        Clock::time_point turnEnds;
        Clock::time_point nextTry;
    };
    // Not under way, and either not tried yet or done waiting after its last try.
    static bool _isInLine (const PendingResolution& resolution, Clock::time_point now);

    std::map<InstanceOnInterface, PendingResolution> pendingResolutions;
    uint64_t reportsSoFar = 0;
    bool resolutionAnswered = false;
    // Set by the browse callback when this poll found an instance to resolve.
    bool instancesFound = false;
};
}
