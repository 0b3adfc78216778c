/*
 * Binds a UDP socket to port 53 on a loopback address derived from the process id. It writes a
 * resolv.conf naming that address with a 3 s timeout and two attempts, and never replies. wasAsked
 * and namesAsked first drain every waiting datagram without blocking and record each query's
 * question name, so the recorded set grows only when one of them is called. The destructor closes
 * the socket and removes the file.
 */
#include "SilentNameServer.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test
{
SilentNameServer::SilentNameServer()
{
    // Any 127.x.y.z answers on loopback: one of this process's own, for tests at once. Two
    // processes' ids may still lead to one address: the next free one is taken then.
    const auto pid = static_cast<unsigned> (::getpid());
    std::string address;

    socket = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw std::runtime_error ("SilentNameServer: no socket");

    for (unsigned attempt = 0; attempt < 64; ++attempt)
    {
        // Stepping by 7919 moves each retry to another of the 254*254 addresses, and the +1 keeps
        // both octets in 1..254. For example, pid 1000 on attempt 0 gives host 1000, which is
        // 127.53.4.239.
        const auto host = (pid + attempt * 7919) % (254 * 254);
        address = "127.53." + std::to_string (host / 254 + 1) + "." + std::to_string (host % 254 + 1);

        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons (53);
        ::inet_pton (AF_INET, address.c_str(), &where.sin_addr);

        if (::bind (socket, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) == 0)
            break;

        // Any error other than a taken address, or a taken address on the 64th try, ends the
        // search with an exception.
        if (errno != EADDRINUSE || attempt == 63)
        {
            ::close (socket);
            throw std::runtime_error ("SilentNameServer: cannot listen on " + address + ":53");
        }
    }

    configuration = "/tmp/quorvel-silent-resolv-" + std::to_string (pid) + ".conf";
    std::ofstream file (configuration);
    file << "nameserver " << address << "\noptions timeout:3 attempts:2\n";
    if (! file)
    {
        ::close (socket);
        throw std::runtime_error ("SilentNameServer: cannot write " + configuration);
    }
}

SilentNameServer::~SilentNameServer()
{
    ::close (socket);
    std::remove (configuration.c_str());
}

bool SilentNameServer::wasAsked()
{
    takeQueries();
    return ! asked.empty();
}

std::set<std::string> SilentNameServer::namesAsked()
{
    takeQueries();
    return asked;
}

void SilentNameServer::takeQueries()
{
    unsigned char query[512];

    for (;;)
    {
        const auto length = ::recv (socket, query, sizeof (query), MSG_DONTWAIT);
        if (length < 0)
            return;

        // After the 12-byte header, the question's name: labels, each after its length.
        std::string name;
        // Each label must be at most 63 bytes and end within the received length. Otherwise
        // parsing stops and keeps the labels read so far, possibly none.
        for (auto at = std::size_t { 12 }; at < static_cast<std::size_t> (length) && query[at] != 0;)
        {
            const std::size_t label = query[at++];
            if (label > 63 || at + label > static_cast<std::size_t> (length))
                break;
            name += (name.empty() ? "" : ".") + std::string (reinterpret_cast<const char*> (query + at), label);
            at += label;
        }

        if (! name.empty())
            asked.insert (name);
    }
}
} // namespace quorvel::test
