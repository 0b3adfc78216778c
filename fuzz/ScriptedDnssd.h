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

/** Queues a browse reply on an interface: an instance added (resolved with the given
    reply) or gone. The next poll of the browse reference hands them over, one per pass.
    A resolution answers only when it asks through an interface whose latest report of
    the instance, handed over, says it is there; otherwise it never answers. */
void queueAdded (const std::string& instance, std::uint32_t interface, const ResolveReply& reply);
void queueRemoved (const std::string& instance, std::uint32_t interface);

/** Browse and resolve references that have not been released yet. */
int openReferences();

/** Browse replies queued and not handed over yet. */
int browseRepliesWaiting();

/** Instances that no successful answer has listed since they were last reported on no
    interface, whose latest report the browse has handed over and for which no resolution
    has begun since: they wait in the back end's line. */
int reportsAwaitingResolution();
} // namespace quorvel::fuzz::dnssd
