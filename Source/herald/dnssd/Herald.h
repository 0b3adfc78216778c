#pragma once

#include "herald/Herald.h"
#include "herald/dnssd/ServiceRef.h"

#include <dns_sd.h>

#include <cstdint>
#include <string>

namespace herald::dnssd
{
/**
    The back end on the system's DNS-SD service (dns_sd).

    All waiting happens in one event loop, _handleEvents(), which waits on the socket of
    one reference and lets the library read the replies; the library calls the callbacks
    below on the same thread, and they hand their outcome back through the result slot.
    Each newly found instance is resolved at once, inside the browse callback, with an
    event loop of its own.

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
    herald::Herald::Result _handleEvents (DNSServiceRef ref, int timeout);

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
};
}
