#include "ScriptedDnssd.h"

#include <dns_sd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>

// Each reference owns a pipe that holds one byte while a reply waits, so that the back
// end's wait on the reference's socket sees it as a real one.
struct _DNSServiceRef_t
{
    bool browsing = false;
    DNSServiceBrowseReply browseReply = nullptr;
    DNSServiceResolveReply resolveReply = nullptr;
    void* context = nullptr;
    // What a resolution asks for, and its answer.
    std::string instance;
    uint32_t interface = 0;
    quorvel::fuzz::dnssd::ResolveReply reply;
    bool replyWaiting = false;
    int pipe[2] = { -1, -1 };
};

namespace quorvel::fuzz::dnssd
{
namespace
{
struct BrowseEvent
{
    bool added;
    std::string instance;
    std::uint32_t interface;
    ResolveReply reply;
};

std::deque<BrowseEvent> browseEvents;
// What a resolution of each instance answers: the reply given with its latest report.
// The back end tries an instance again on a later poll when it was not answered, so a
// reply belongs to its instance, not to the order of calls.
std::map<std::string, ResolveReply> replies;
// The reports handed over that stand: how many for each instance on each interface.
std::map<std::string, std::map<std::uint32_t, int>> standing;
// Listed by a successful answer since the instance was last reported nowhere.
std::set<std::string> answered;
std::set<std::string> awaitingResolution;
int references = 0;

void setReadable (DNSServiceRef ref, bool readable)
{
    char byte = 0;
    if (readable && ! ref->replyWaiting)
        (void) ::write (ref->pipe[1], &byte, 1);
    else if (! readable && ref->replyWaiting)
        (void) ::read (ref->pipe[0], &byte, 1);
    ref->replyWaiting = readable;
}

DNSServiceRef newReference()
{
    auto* ref = new _DNSServiceRef_t();
    if (::pipe2 (ref->pipe, O_CLOEXEC) != 0)
    {
        delete ref;
        return nullptr;
    }
    ++references;
    return ref;
}

DNSServiceRef browseReference = nullptr;
} // namespace

void queueAdded (const std::string& instance, std::uint32_t interface, const ResolveReply& reply)
{
    browseEvents.push_back ({ true, instance, interface, reply });
    if (browseReference != nullptr)
        setReadable (browseReference, true);
}

void queueRemoved (const std::string& instance, std::uint32_t interface)
{
    browseEvents.push_back ({ false, instance, interface, {} });
    if (browseReference != nullptr)
        setReadable (browseReference, true);
}

int openReferences() { return references; }

int browseRepliesWaiting() { return static_cast<int> (browseEvents.size()); }

int reportsAwaitingResolution() { return static_cast<int> (awaitingResolution.size()); }
} // namespace quorvel::fuzz::dnssd

using namespace quorvel::fuzz::dnssd;

extern "C" {

DNSServiceErrorType DNSSD_API DNSServiceBrowse (DNSServiceRef* sdRef, DNSServiceFlags, uint32_t, const char*, const char*,
                                                DNSServiceBrowseReply callBack, void* context)
{
    *sdRef = newReference();
    if (*sdRef == nullptr)
        return kDNSServiceErr_NoMemory;

    (*sdRef)->browsing = true;
    (*sdRef)->browseReply = callBack;
    (*sdRef)->context = context;
    browseReference = *sdRef;
    // What an earlier browse reported is no longer in any line.
    standing.clear();
    answered.clear();
    awaitingResolution.clear();
    setReadable (*sdRef, ! browseEvents.empty());
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSSD_API DNSServiceResolve (DNSServiceRef* sdRef, DNSServiceFlags, uint32_t interface,
                                                 const char* instance, const char*, const char*,
                                                 DNSServiceResolveReply callBack, void* context)
{
    *sdRef = newReference();
    if (*sdRef == nullptr)
        return kDNSServiceErr_NoMemory;

    (*sdRef)->resolveReply = callBack;
    (*sdRef)->context = context;
    const std::string name = instance != nullptr ? instance : "";
    (*sdRef)->instance = name;
    (*sdRef)->interface = interface;
    (*sdRef)->reply = replies[name];
    awaitingResolution.erase (name);

    const auto reported = standing.find (name);
    setReadable (*sdRef, reported != standing.end() && reported->second.count (interface) != 0);
    return kDNSServiceErr_NoError;
}

int DNSSD_API DNSServiceRefSockFD (DNSServiceRef sdRef)
{
    return sdRef != nullptr ? sdRef->pipe[0] : -1;
}

DNSServiceErrorType DNSSD_API DNSServiceProcessResult (DNSServiceRef sdRef)
{
    if (sdRef == nullptr || ! sdRef->replyWaiting)
        return kDNSServiceErr_BadReference;

    if (sdRef->browsing)
    {
        const auto event = browseEvents.front();
        browseEvents.pop_front();
        setReadable (sdRef, ! browseEvents.empty());
        auto& reports = standing[event.instance];
        if (event.added)
        {
            ++reports[event.interface];
            replies[event.instance] = event.reply;
            if (answered.count (event.instance) == 0)
                awaitingResolution.insert (event.instance);
        }
        else if (reports.count (event.interface) != 0 && --reports[event.interface] == 0)
        {
            reports.erase (event.interface);
        }

        if (reports.empty())
        {
            standing.erase (event.instance);
            answered.erase (event.instance);
            awaitingResolution.erase (event.instance);
        }

        sdRef->browseReply (sdRef, event.added ? kDNSServiceFlagsAdd : 0, event.interface, kDNSServiceErr_NoError,
                            event.instance.c_str(), "_vontrel._udp.", "local.", sdRef->context);
        return kDNSServiceErr_NoError;
    }

    setReadable (sdRef, false);
    const auto& reply = sdRef->reply;
    // What the back end's callback does with a successful answer: the instance is listed.
    // Noted before the call, which may end the browse.
    if (reply.error == 0 && standing.count (sdRef->instance) != 0)
        answered.insert (sdRef->instance);
    // The TXT length travels as 16 bits.
    const auto txtLength = static_cast<uint16_t> (std::min<std::size_t> (reply.txt.size(), 0xFFFF));
    static const unsigned char noTxt[1] = {};
    sdRef->resolveReply (sdRef, 0, sdRef->interface, reply.error, "fuzzed._vontrel._udp.local.",
                         reply.hasHostTarget ? reply.hostTarget.c_str() : nullptr, htons (6512), txtLength,
                         reply.txt.empty() ? noTxt : reply.txt.data(), sdRef->context);
    return kDNSServiceErr_NoError;
}

void DNSSD_API DNSServiceRefDeallocate (DNSServiceRef sdRef)
{
    if (sdRef == nullptr)
        return;
    if (sdRef == browseReference)
        browseReference = nullptr;
    ::close (sdRef->pipe[0]);
    ::close (sdRef->pipe[1]);
    delete sdRef;
    --references;
}
}
