#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

/**
    Looks up the IPv4 addresses of ".local" host names by asking the avahi-daemon over
    D-Bus. The system's resolver would ask it through nss-mdns, which holds the lock of
    one of the process's stdio streams for as long as a name goes unanswered (5 s), so
    that every fflush (NULL) in the host waits with it; here nothing but the poll's
    thread ever waits, and a look-up under way can be let go at any moment.

    The client connects on the first look-up, on the poll's thread: connecting makes
    blocking D-Bus calls. Made while the daemon is away, it waits for the daemon to come
    (AVAHI_CLIENT_NO_FAIL) and fails look-ups at once meanwhile, as nss-mdns does; one
    whose daemon went fails the look-ups under way, which would never answer, and is
    replaced on the next look-up.

    Not thread-safe: every call and every answer happens on the thread that runs the poll.
*/
class AvahiHostLookUps
{
public:
    /** Told the address found (dotted decimal), or an empty one when the name did not
        resolve; called from within the poll's dispatch. */
    using AnswerCallback = std::function<void (const std::string& hostName, const std::string& address)>;

    AvahiHostLookUps (const AvahiPoll& poll, AnswerCallback onAnswer);

    /** Lets go of the look-ups under way, which are never answered. */
    ~AvahiHostLookUps();

    /** Starts looking hostName up; false when it failed at once (no daemon, a name that
        Avahi rejects), in which case no answer follows. */
    bool lookUp (const std::string& hostName);

    std::size_t underWay() const { return lookUps.size(); }

    /** The name by which the daemon announces this machine ("host.local"), as it said
        when the client was last running; empty before. */
    const std::string& thisMachinesName() const { return thisMachine; }

    AvahiHostLookUps (const AvahiHostLookUps&) = delete;
    AvahiHostLookUps& operator= (const AvahiHostLookUps&) = delete;

private:
    static void clientStateChanged (AvahiClient* client, AvahiClientState state, void* context);
    static void resolved (AvahiHostNameResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const AvahiAddress* address, AvahiLookupResultFlags, void* context);

    bool connected();
    void failAllUnderWay();

    const AvahiPoll& poll;
    const AnswerCallback onAnswer;
    AvahiClient* client = nullptr;
    std::map<AvahiHostNameResolver*, std::string> lookUps;
    std::string thisMachine;
};
