#include "RefusedContext.h"

#include <cerrno>
#include <thread>

#include <dns_sd.h>

namespace quorvel::test
{
std::atomic<bool> refuseContexts { false };
std::atomic<std::chrono::steady_clock::time_point> lastRefusal {};
} // namespace quorvel::test

extern "C" void* __real_zmq_ctx_new();

extern "C" void* __wrap_zmq_ctx_new()
{
    if (! quorvel::test::refuseContexts)
        return __real_zmq_ctx_new();

    quorvel::test::lastRefusal = std::chrono::steady_clock::now();
    errno = EMFILE;
    return nullptr;
}

// While contexts are refused, ending a DNS-SD operation takes its time, as the daemon's
// connection is slow to close: the processor's discovery then takes a while to go.
extern "C" void __real_DNSServiceRefDeallocate (DNSServiceRef ref);

extern "C" void __wrap_DNSServiceRefDeallocate (DNSServiceRef ref)
{
    if (quorvel::test::refuseContexts)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    __real_DNSServiceRefDeallocate (ref);
}
