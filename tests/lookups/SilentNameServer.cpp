#include "SilentNameServer.h"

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
    // Any 127.x.y.z answers on loopback: one of this process's own, for tests at once.
    const auto pid = static_cast<unsigned> (::getpid());
    const auto address = "127.53." + std::to_string ((pid >> 8) & 0xff) + "." + std::to_string ((pid & 0xff) | 1);

    socket = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons (53);
    ::inet_pton (AF_INET, address.c_str(), &where.sin_addr);

    if (socket < 0 || ::bind (socket, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0)
    {
        if (socket >= 0)
            ::close (socket);
        throw std::runtime_error ("SilentNameServer: cannot listen on " + address + ":53");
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

bool SilentNameServer::wasAsked() const
{
    char query[512];
    return ::recv (socket, query, sizeof (query), MSG_DONTWAIT | MSG_PEEK) > 0;
}
} // namespace quorvel::test
