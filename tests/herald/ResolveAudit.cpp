/*
 * Counts DNS-SD resolutions by defining DNSServiceResolve and DNSServiceRefDeallocate in the
 * executable. Each one finds the library's own function through dlsym(RTLD_NEXT), passes the call
 * on, and records it in one process-wide Record under its mutex. The ResolveAudit static functions
 * read that record under the same lock.
 */
#include "ResolveAudit.h"

#include <dns_sd.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace
{
struct Record
{
    // Guards every field below; each writer and reader locks it, since resolutions may be begun
    // and released on different threads.
    std::mutex mutex;
    std::vector<std::string> begun;
    std::map<std::string, int> begunPerInstance;
    std::map<std::string, std::vector<unsigned>> interfacesPerInstance;
    std::map<const void*, int> begunPerContext;
    // References the library returned and that are not yet released; mostOpen is the largest size
    // it has reached since the last restart.
    std::set<DNSServiceRef> open;
    size_t mostOpen = 0;
};

Record& record()
{
    // A function-local static, built on first use, so it exists before the first intercepted call
    // wherever that comes from.
    static Record r;
    return r;
}

template <typename Function>
Function* libraryOwn (const char* name)
{
    // The next definition after this executable's: the library's.
    return reinterpret_cast<Function*> (::dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C" DNSServiceErrorType DNSSD_API DNSServiceResolve (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                            const char* name, const char* regtype, const char* domain,
                                                            DNSServiceResolveReply callBack, void* context)
{
    // Looked up once, on the first call, and kept for later ones.
    static auto* const resolve = libraryOwn<decltype (DNSServiceResolve)> ("DNSServiceResolve");
    const auto error = resolve (sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);

    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    // Each call is counted, whatever its result; a null name counts under the empty string.
    const std::string instance = name != nullptr ? name : "";
    r.begun.push_back (instance);
    ++r.begunPerInstance[instance];
    r.interfacesPerInstance[instance].push_back (interfaceIndex);
    ++r.begunPerContext[context];

    // Only a successful call that returned a reference counts as open. Example: two resolves give
    // open 2 and mostOpen 2; one release leaves open 1 while mostOpen stays 2.
    if (error == kDNSServiceErr_NoError && *sdRef != nullptr)
    {
        r.open.insert (*sdRef);
        r.mostOpen = std::max (r.mostOpen, r.open.size());
    }

    return error;
}

extern "C" void DNSSD_API DNSServiceRefDeallocate (DNSServiceRef sdRef)
{
    static auto* const deallocate = libraryOwn<decltype (DNSServiceRefDeallocate)> ("DNSServiceRefDeallocate");
    {
        auto& r = record();
        const std::lock_guard<std::mutex> lock (r.mutex);
        // Erasing a reference that is not in the set, such as one from another kind of operation,
        // changes nothing. The lock ends before the library's call.
        r.open.erase (sdRef);
    }
    deallocate (sdRef);
}

namespace herald_tests
{
int ResolveAudit::begunFor (const std::string& instance)
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    const auto found = r.begunPerInstance.find (instance);
    // An instance never resolved counts 0.
    return found != r.begunPerInstance.end() ? found->second : 0;
}

std::vector<std::string> ResolveAudit::begun()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return r.begun;
}

int ResolveAudit::begunBy (const void* context)
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    const auto found = r.begunPerContext.find (context);
    return found != r.begunPerContext.end() ? found->second : 0;
}

std::vector<unsigned> ResolveAudit::interfacesFor (const std::string& instance)
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    const auto found = r.interfacesPerInstance.find (instance);
    return found != r.interfacesPerInstance.end() ? found->second : std::vector<unsigned> {};
}

int ResolveAudit::openNow()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return static_cast<int> (r.open.size());
}

int ResolveAudit::mostOpenAtOnce()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return static_cast<int> (r.mostOpen);
}

void ResolveAudit::restartHighWaterMark()
{
    auto& r = record();
    const std::lock_guard<std::mutex> lock (r.mutex);
    // Restarts at the number open now, not at zero, so references still open count toward the next
    // mark.
    r.mostOpen = r.open.size();
}
} // namespace herald_tests
