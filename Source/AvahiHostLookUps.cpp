/*
 * Resolves host names to IPv4 addresses through an Avahi client, made on the first look-up and
 * made again once it has failed. Each look-up that starts is a resolver, kept in lookUps with the
 * name it was asked for. The entry is removed and the resolver freed by whichever comes first:
 * resolved or failAllUnderWay. Either one then passes the name to onAnswer, with an empty address
 * when nothing was found. clientStateChanged fails the look-ups under way when the client loses
 * the daemon, and records the daemon's name for this machine once the client runs.
 */
#include "AvahiHostLookUps.h"

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace
{
// Gives an empty string for a null address, a non-IPv4 address or a failed conversion, which
// onAnswer takes as a name that did not resolve.
std::string dottedDecimal (const AvahiAddress* address)
{
    if (address == nullptr || address->proto != AVAHI_PROTO_INET)
        return {};

    in_addr ipv4 {};
    // Avahi keeps the IPv4 address in network byte order, which is what inet_ntop expects.
    ipv4.s_addr = address->data.ipv4.address;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop (AF_INET, &ipv4, text, sizeof (text)) != nullptr ? std::string (text) : std::string();
}
} // namespace

AvahiHostLookUps::AvahiHostLookUps (const AvahiPoll& p, AnswerCallback answerCallback)
    : poll (p), onAnswer (std::move (answerCallback))
{
}

AvahiHostLookUps::~AvahiHostLookUps()
{
    // Also frees the resolvers: the daemon is told, and tells no one of them again.
    if (client != nullptr)
        ::avahi_client_free (client);
}

bool AvahiHostLookUps::lookUp (const std::string& hostName)
{
    if (! connected())
        return false;

    auto* resolver = ::avahi_host_name_resolver_new (client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, hostName.c_str(),
                                                     AVAHI_PROTO_INET, static_cast<AvahiLookupFlags> (0), resolved,
                                                     this);
    if (resolver == nullptr)
        return false;

    lookUps.emplace (resolver, hostName);
    return true;
}

bool AvahiHostLookUps::connected()
{
    if (client != nullptr && ::avahi_client_get_state (client) == AVAHI_CLIENT_FAILURE)
    {
        // Its look-ups have been failed already; a new client finds the daemon again.
        ::avahi_client_free (client);
        client = nullptr;
    }

    if (client == nullptr)
    {
        int error = 0;
        // With AVAHI_CLIENT_NO_FAIL an absent daemon leaves the client connecting rather than
        // failed; a null result still means no client could be made, so the look-up fails at once.
        client = ::avahi_client_new (&poll, AVAHI_CLIENT_NO_FAIL, clientStateChanged, this, &error);
        if (client == nullptr)
            return false;
    }

    const auto state = ::avahi_client_get_state (client);
    // While the client connects there is no daemon to ask: the look-up fails now, and the next
    // call checks again.
    return state != AVAHI_CLIENT_CONNECTING && state != AVAHI_CLIENT_FAILURE;
}

void AvahiHostLookUps::clientStateChanged (AvahiClient* client, AvahiClientState state, void* context)
{
    auto& self = *static_cast<AvahiHostLookUps*> (context);

    // Without the daemon that holds them, the resolvers never answer.
    if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING)
        self.failAllUnderWay();

    // Running again after a collision may mean another name. (The client passed here: the
    // first call comes before avahi_client_new has returned it.)
    if (state == AVAHI_CLIENT_S_RUNNING)
        if (const auto* name = ::avahi_client_get_host_name_fqdn (client))
            self.thisMachine = name;
}

void AvahiHostLookUps::resolved (AvahiHostNameResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                 AvahiResolverEvent event, const char*, const AvahiAddress* address,
                                 AvahiLookupResultFlags, void* context)
{
    auto& self = *static_cast<AvahiHostLookUps*> (context);
    const auto lookUp = self.lookUps.find (resolver);
    if (lookUp == self.lookUps.end())
        return;

    // Moved out before the erase, which would destroy the string; a resolver not in the map was
    // already failed and freed, so its answer is dropped.
    const auto hostName = std::move (lookUp->second);
    self.lookUps.erase (lookUp);
    ::avahi_host_name_resolver_free (resolver);

    self.onAnswer (hostName, event == AVAHI_RESOLVER_FOUND ? dottedDecimal (address) : std::string());
}

void AvahiHostLookUps::failAllUnderWay()
{
    // Swapped out first so that look-ups started from within onAnswer go into a new map instead of
    // the one being walked.
    const auto failed = std::exchange (lookUps, {});

    for (const auto& [resolver, hostName] : failed)
    {
        ::avahi_host_name_resolver_free (resolver);
        onAnswer (hostName, {});
    }
}
