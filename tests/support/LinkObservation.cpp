/*
 * Reads the state of this process's loopback links from outside: it builds discovery records for
 * test peers, finds the process's established TCP connections to a peer by scanning the kernel's
 * connection table, and counts the open-project requests a TestPeer has recorded. linkedTo and
 * unlinkedFrom both rest on connectionsTo, asked for the peer's two link ports, and requestArrives
 * pumps the message thread while asking requestsReceived again.
 */
#include "LinkObservation.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quorvel::test
{
ZeroConfService serviceAt (const std::string& address, const juce::String& uuid, const juce::String& name, bool isLocal)
{
    ZeroConfService service;
    service.uuid = uuid;
    service.name = name;
    // Every record gets port 6512, the lower of the two ports linkedTo checks; hostName is built
    // from the uuid, so records with distinct uuids never share a host name.
    service.port = 6512;
    service.hostName = "host-" + uuid;
    service.ipAddress = address;
    service.isLocal = isLocal;
    return service;
}

std::string addressWithNoListener()
{
    // Peers of the tests bind 127.0.0.N; 127.1.x.y, from this process's id, is ours alone.
    const auto pid = static_cast<unsigned> (::getpid());
    return "127.1." + std::to_string ((pid / 254) % 256) + "." + std::to_string (pid % 254 + 1);
}

std::set<int> connectionsTo (const std::string& address, int port)
{
    in_addr remote {};
    if (::inet_pton (AF_INET, address.c_str(), &remote) != 1)
        return {};

    // The kernel writes each address as the hexadecimal of its 32-bit value in memory.
    char wanted[32];
    std::snprintf (wanted, sizeof (wanted), "%08X:%04X", remote.s_addr, static_cast<unsigned> (port));

    std::set<int> localPorts;
    std::ifstream table ("/proc/self/net/tcp");
    std::string line;
    std::getline (table, line); // the heading

    // 01 is the state column's code for an established connection; connections still opening or
    // closing are not counted.
    constexpr auto established = "01";
    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, rem, state;
        if (! (fields >> slot >> local >> rem >> state))
            continue;

        if (rem == wanted && state == established)
            localPorts.insert (std::stoi (local.substr (local.find (':') + 1), nullptr, 16));
    }
    return localPorts;
}

bool linkedTo (const TestPeer& peer)
{
    return ! connectionsTo (peer.address(), 6512).empty() && ! connectionsTo (peer.address(), 6513).empty();
}

bool unlinkedFrom (const TestPeer& peer)
{
    return connectionsTo (peer.address(), 6512).empty() && connectionsTo (peer.address(), 6513).empty();
}

Bytes requestFor (const std::string& path)
{
    return transportInfoBytes (path, 1, 0);
}

std::size_t requestsReceived (const TestPeer& peer, const std::string& path)
{
    const auto all = peer.received();
    return static_cast<std::size_t> (std::count (all.begin(), all.end(), requestFor (path)));
}

bool requestArrives (const TestPeer& peer, const std::string& path, int timeoutMilliseconds)
{
    return pumpMessagesUntil ([&] { return requestsReceived (peer, path) > 0; }, timeoutMilliseconds);
}
} // namespace quorvel::test
