#pragma once

#include "herald/Herald.h"
#include "herald/dnssd/ResolutionPlaces.h"
#include "herald/dnssd/ServiceRef.h"

#include <dns_sd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace herald::dnssd
{
/**
    The back end on the system's DNS-SD service (dns_sd).

    All waiting happens in one event loop, _handleEvents(), which waits on the socket of
    one reference and lets the library read the replies; the library calls the callbacks
    below on the same thread, and they hand their outcome back through the result slot.

    The service reports an instance once for each interface that sees it (and, where both
    IP versions are in use, once for each on one interface). The instance is one entry all
    the same: resolved, and its listeners told, when the first report comes, and removed
    when the last report standing is withdrawn; the reports in between change nothing that
    listeners see.

    Every reported instance waits in line for its resolution, which begins once the
    browse's replies of the poll are in. The resolutions open at once are bounded for the
    whole process (ResolutionPlaces): with Avahi's library each costs a thread, a daemon
    connection and a handful of descriptors, and an announcer that reports instances and
    never answers for them must not take those from the host. A resolution that has not
    answered within its turn gives its place up when another needs it, and waits its
    turn again, later each time, through the next interface that reports the instance;
    instances not tried yet go before those tried again.

    A poll that must not wait (browse (0)) holds its caller for a bounded time whatever
    the network sends: what is left when its time is up is taken in on the next poll.
    browse() answers `pending` when it left something, or had instances not tried yet
    in line, or was told of instances (a service that reports some has more to say as a
    rule), so that the caller may poll again soon.

    A browse that the daemon drops (it went away), or that cannot begin because the daemon
    is not running, begins again on a later poll, until it succeeds. Avahi's library never
    reports on a browse again once its daemon has gone, even when the daemon is back.

    Construction makes no DNS-SD call. Not thread-safe; back ends on different threads
    share only the ledger of places, which is.
*/
class Herald : public herald::Herald::Impl
{
public:
    explicit Herald (const std::string& serviceType);
    ~Herald() override;

    std::string getClassName() const override;
    herald::Herald::Result announce (unsigned short port, const std::string& instance) override;
    void withdraw() override;
    bool isAnnounced() const override;
    herald::Herald::Result beginBrowsing (herald::Herald::Interface interface) override;
    /** Handles what the service has said, for a bounded time; `pending` when the next
        poll should come soon. */
    herald::Herald::Result browse (int timeout) override;
    void endBrowsing() override;
    bool isBrowsing() const override;
    void _updateRecord() override;

private:
    using Clock = std::chrono::steady_clock;

    herald::Herald::Result _handleEvents (DNSServiceRef ref, int timeout,
                                          Clock::time_point handleUntil = Clock::time_point::max());
    void _processReply (DNSServiceRef ref);
    DNSServiceErrorType _startBrowse();
    void _forgetReports();
    void _beginAgainAfterTheDaemon();
    void _reported (const std::string& instance, uint32_t interface, const char* type, const char* domain);
    void _reportWithdrawn (const std::string& instance, uint32_t interface);
    uint32_t _interfaceAfter (const std::string& instance, uint32_t interface) const;
    void _resolveInTurn (Clock::time_point pollEnds);
    void _takeInAnswers (Clock::time_point waitUntil, Clock::time_point takeInUntil);
    void _endTurnsForThoseInLine (Clock::time_point now);
    int _beginResolutionsInLine (Clock::time_point pollEnds);
    void _resolve (const std::string& instance);
    void _awaitResolution (const std::string& instance);
    void _giveTurnUp (const std::string& instance, Clock::time_point now);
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
    Clock::time_point reportAgainBy;

    // The reports of the browse that stand, per instance: how many on each interface.
    // An instance with none is not reported.
    std::map<std::string, std::map<uint32_t, int>> reports;

    // Reported instances that have not answered yet: under way (a reference is open) or
    // waiting in line.
    struct PendingResolution
    {
        std::string type;
        std::string domain;
        // Through which the try under way asks, or the next will: always one that
        // reports the instance.
        uint32_t interface = 0;
        // Declared before the reference, so that it is given back after the reference has
        // been released.
        ResolutionPlace place;
        ServiceRef ref;
        // Place in line among those not tried yet since their latest report.
        uint64_t reportNumber = 0;
        // Tries since the latest report that did not answer in their turn.
        int triesGivenUp = 0;
        // While under way: when its turn is over. While waiting after a try: when it
        // may begin again.
        Clock::time_point turnEnds;
        Clock::time_point nextTry;

        void endTry() noexcept
        {
            ref.reset();
            place.release();
        }
    };
    // Not under way, and either not tried yet or done waiting after its last try.
    static bool _isInLine (const PendingResolution& resolution, Clock::time_point now);

    std::map<std::string, PendingResolution> pendingResolutions;
    uint64_t reportsSoFar = 0;
    bool resolutionAnswered = false;
    // Set when a poll's time ran out while replies were waiting.
    bool leftForNextPoll = false;
    // Set when the browse told of an instance during a poll.
    bool toldThisPoll = false;
};
}
