/*
 * Announces test services through avahi's folder of static services: announce writes one service
 * file per instance into the folder named by QUORVEL_AVAHI_SERVICES, then sends SIGHUP to the
 * process named by QUORVEL_AVAHI_PID so the daemon reads the folder again. The object keeps the
 * paths it wrote; each announce first deletes them, so a new set replaces the old, and withdraw,
 * also run by the destructor, deletes them and signals again. Without both variables announce
 * writes nothing and returns false.
 */
#include "StaticServices.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace quorvel::test
{
namespace
{
std::string environment (const char* name)
{
    const auto* value = std::getenv (name);
    // An unset variable reads as the empty string, which available and tellTheDaemon both treat as
    // absent.
    return value != nullptr ? value : "";
}

// The text only ever lands in element content, so quotes need no escaping here.
std::string escapedForXml (const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

// The daemon reads its folder of static services again.
bool tellTheDaemon()
{
    // atoi gives 0 for an empty or non-numeric value, so then no signal is sent and the result is
    // false.
    const auto pid = std::atoi (environment ("QUORVEL_AVAHI_PID").c_str());
    return pid > 0 && ::kill (pid, SIGHUP) == 0;
}
} // namespace

bool StaticServices::available()
{
    return ! environment ("QUORVEL_AVAHI_SERVICES").empty() && ! environment ("QUORVEL_AVAHI_PID").empty();
}

StaticServices::StaticServices (std::string tagToUse) : tag (std::move (tagToUse)) {}

StaticServices::~StaticServices() { withdraw(); }

bool StaticServices::announce (const std::vector<Instance>& instances)
{
    if (! available())
        return false;

    // On a first announce there is nothing to remove; the false this returns is ignored.
    removeFiles();
    const auto folder = environment ("QUORVEL_AVAHI_SERVICES");

    for (size_t i = 0; i < instances.size(); ++i)
    {
        const auto& instance = instances[i];
        // The daemon's files name a type without the trailing dot of a DNS-SD reply.
        auto type = instance.type;
        if (! type.empty() && type.back() == '.')
            type.pop_back();

        // Tag, process id and index keep names apart, e.g. tag "browse", pid 4242, second
        // instance: "browse-4242-1.service".
        files.push_back (folder + "/" + tag + "-" + std::to_string (::getpid()) + "-" + std::to_string (i) + ".service");

        std::ofstream file (files.back());
        file << "<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>" << escapedForXml (instance.name)
             << "</name><service><type>" << escapedForXml (type) << "</type><port>7777</port>";
        if (! instance.hostName.empty())
            file << "<host-name>" << escapedForXml (instance.hostName) << "</host-name>";
        for (const auto& item : instance.txt)
            file << "<txt-record>" << escapedForXml (item) << "</txt-record>";
        file << "</service></service-group>\n";

        // A failed write returns at once: files already written stay in place and recorded, and
        // the daemon is not signalled.
        if (! file.good())
            return false;
    }

    return tellTheDaemon();
}

bool StaticServices::withdraw()
{
    // With nothing announced removeFiles returns false, so the daemon is not signalled and
    // withdraw reports false.
    return removeFiles() && tellTheDaemon();
}

bool StaticServices::removeFiles()
{
    if (files.empty())
        return false;

    for (const auto& file : files)
        std::remove (file.c_str());
    files.clear();
    return true;
}
} // namespace quorvel::test
