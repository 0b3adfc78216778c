#pragma once

#include <set>
#include <string>

namespace quorvel::test
{
/**
    A DNS name server on a loopback address of this process's own that takes every query
    and never answers, and a resolv.conf that names it alone: the system's resolver asks
    it twice, 3 s each, before it gives a name up.
*/
class SilentNameServer
{
public:
    /** Throws std::runtime_error when it cannot listen or write its resolv.conf. */
    SilentNameServer();
    ~SilentNameServer();

    /** A resolv.conf that sends every query here. */
    const std::string& resolverConfiguration() const { return configuration; }

    /** Whether a query has arrived. */
    bool wasAsked();

    /** The names that the queries so far asked for, each once ("name.example"). */
    std::set<std::string> namesAsked();

    SilentNameServer (const SilentNameServer&) = delete;
    SilentNameServer& operator= (const SilentNameServer&) = delete;

private:
    void takeQueries();

    int socket = -1;
    std::string configuration;
    std::set<std::string> asked;
};
} // namespace quorvel::test
