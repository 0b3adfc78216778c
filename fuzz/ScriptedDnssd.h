#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stand-in for the browse and resolve calls of the system's dns_sd library, linked into
// the resolve fuzzer in their place: the DNS-SD back end runs its own event loop and
// callbacks on replies that the fuzzer scripts. The TXT record functions stay the
// library's own.
namespace quorvel::fuzz::dnssd
{
struct ResolveReply
{
    std::int32_t error = 0;
    bool hasHostTarget = true;
    std::string hostTarget;
    std::vector<std::uint8_t> txt;
};

/** Queues a browse reply: an instance added (resolved with the given reply) or gone.
    The next poll of the browse reference hands them over, one per pass. */
void queueAdded (const std::string& instance, const ResolveReply& reply);
void queueRemoved (const std::string& instance);

/** Browse and resolve references that have not been released yet. */
int openReferences();

/** Instances whose latest report the browse has handed over and for which no resolution
    has begun since: they wait in the back end's line. */
int reportsAwaitingResolution();
} // namespace quorvel::fuzz::dnssd
