/*
 * Counts the Avahi host-name resolvers that the process holds open, for the tests. The __wrap_
 * functions take the place of the library's calls through link-time symbol wrapping. Each one
 * notes the resolver made or freed in one shared table, guarded by a mutex, then hands on to the
 * matching __real_ call. When a client is freed, its resolvers leave the table with it. The static
 * HostLookUpAudit functions read or reset that table from any thread.
 */
#include "HostLookUpAudit.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace
{
struct Record
{
    std::mutex mutex;
    // Each open resolver, with the client that holds it.
    std::map<AvahiHostNameResolver*, AvahiClient*> open;
    // High-water mark of open.size(): raised only when a resolver is added, and set back by
    // restartHighWaterMark().
    std::size_t mostOpen = 0;
};

// A function-local static is built on first use, so a wrapper called during start-up still finds
// the table.
Record& record()
{
    static Record r;
    return r;
}
} // namespace

extern "C" AvahiHostNameResolver* __real_avahi_host_name_resolver_new (AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*,
                                                                        AvahiProtocol, AvahiLookupFlags,
                                                                        AvahiHostNameResolverCallback, void*);
extern "C" int __real_avahi_host_name_resolver_free (AvahiHostNameResolver*);
extern "C" void __real_avahi_client_free (AvahiClient*);

extern "C" AvahiHostNameResolver* __wrap_avahi_host_name_resolver_new (AvahiClient* client, AvahiIfIndex interface,
                                                                        AvahiProtocol protocol, const char* name,
                                                                        AvahiProtocol addressProtocol, AvahiLookupFlags flags,
                                                                        AvahiHostNameResolverCallback callback, void* context)
{
    auto* const resolver = __real_avahi_host_name_resolver_new (client, interface, protocol, name, addressProtocol, flags,
                                                                callback, context);
    // A failed creation returns null and is not noted, so openNow() counts only resolvers that
    // exist.
    if (resolver != nullptr)
    {
        auto& r = record();
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.open.emplace (resolver, client);
        r.mostOpen = std::max (r.mostOpen, r.open.size());
    }
    return resolver;
}

extern "C" int __wrap_avahi_host_name_resolver_free (AvahiHostNameResolver* resolver)
{
    {
        auto& r = record();
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.open.erase (resolver);
    }
    return __real_avahi_host_name_resolver_free (resolver);
}

// Frees the resolvers it still holds, inside the library.
extern "C" void __wrap_avahi_client_free (AvahiClient* client)
{
    {
        auto& r = record();
        const std::lock_guard<std::mutex> lock (r.mutex);
        // Erase returns the next iterator, so the loop steps on with std::next only past entries
        // it keeps.
        for (auto resolver = r.open.begin(); resolver != r.open.end();)
            resolver = resolver->second == client ? r.open.erase (resolver) : std::next (resolver);
    }
    __real_avahi_client_free (client);
}

namespace quorvel::test
{
int HostLookUpAudit::openNow()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return static_cast<int> (r.open.size());
}

int HostLookUpAudit::mostOpenAtOnce()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return static_cast<int> (r.mostOpen);
}

void HostLookUpAudit::restartHighWaterMark()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    // Set to the current count, not zero: with 3 open, the mark stays 3 until a fourth opens.
    r.mostOpen = r.open.size();
}
} // namespace quorvel::test
