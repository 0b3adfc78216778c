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
    Each newly found instance's resolution begins inside the browse callback; once the
    browse's replies are in, the poll waits a short while for all of them together. A
    resolution that does not answer in time goes on, and is started again when the
    library gives it up, on later polls for as long as the browse still reports the
    instance.

    A browse that the daemon drops (it went away), or that cannot begin because the daemon
    is not running, begins again on a later poll, until it succeeds. Avahi's library never
    reports on a browse again once its daemon has gone, even when the daemon is back.

    Construction makes no DNS-SD call. Not thread-safe.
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
    herald::Herald::Result browse (int timeout) override;
    void endBrowsing() override;
    bool isBrowsing() const override;
    void _updateRecord() override;

private:
    using InstanceOnInterface = std::pair<std::string, uint32_t>;

    herald::Herald::Result _handleEvents (DNSServiceRef ref, int timeout);
    DNSServiceErrorType _startBrowse();
    void _beginAgainAfterTheDaemon();
    void _resolve (const InstanceOnInterface& instance, bool firstTry);
    void _awaitResolution (const InstanceOnInterface& instance, int timeout);
    void _resolveWhatDidNotAnswer (int timeout);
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

    // Resolutions of reported instances that have not answered yet. A null reference is
    // one that the library gave up or refused: the next poll starts it again.
    struct PendingResolution
    {
        std::string type;
        std::string domain;
        ServiceRef ref;
    };
    std::map<InstanceOnInterface, PendingResolution> pendingResolutions;
    bool resolutionAnswered = false;
    // Set by the browse callback when this poll found an instance to resolve.
    bool resolutionsBegun = false;
};
}
