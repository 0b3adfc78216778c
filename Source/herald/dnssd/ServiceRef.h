#pragma once

#include <dns_sd.h>

namespace herald::dnssd
{
/** Sole owner of one DNS-SD reference: releasing it ends its operation. */
class ServiceRef
{
public:
    ServiceRef() = default;
    ~ServiceRef() { reset(); }

    ServiceRef (const ServiceRef&) = delete;
    ServiceRef& operator= (const ServiceRef&) = delete;

    DNSServiceRef get() const noexcept { return ref; }
    explicit operator bool() const noexcept { return ref != nullptr; }

    /** Where a DNS-SD call that starts an operation stores its new reference. */
    DNSServiceRef* receive() noexcept
    {
        reset();
        return &ref;
    }

    void reset() noexcept
    {
        // Cleared first: a callback that runs while the reference ends sees it gone.
        if (auto* old = ref)
        {
            ref = nullptr;
            DNSServiceRefDeallocate (old);
        }
    }

private:
    DNSServiceRef ref = nullptr;
};
}
