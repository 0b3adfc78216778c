#include "herald/dnssd/ResolutionPlaces.h"

#include <algorithm>

namespace herald::dnssd
{
ResolutionPlaces& ResolutionPlaces::shared()
{
    // Goes with the process, or with the bundle that a host unloads, as the host
    // name resolver does: every back end belongs to a plug-in instance, and the host
    // releases its instances before either. One left on the heap would be lost at each
    // unload of the bundle, and a host that scans its plug-ins loads it many times.
    static ResolutionPlaces ledger;
    return ledger;
}

bool ResolutionPlaces::take (const void* owner)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // Each back end ahead in line has a place kept for it.
    const auto waiting = std::find (line.begin(), line.end(), owner);
    const auto ahead = static_cast<int> (std::distance (line.begin(), waiting));

    if (open + ahead < inProcess)
    {
        ++open;
        if (waiting != line.end())
            line.erase (waiting);
        return true;
    }

    if (waiting == line.end())
        line.push_back (owner);
    return false;
}

void ResolutionPlaces::giveBack()
{
    const std::lock_guard<std::mutex> lock (mutex);
    open = std::max (0, open - 1);
}

void ResolutionPlaces::leaveLine (const void* owner)
{
    const std::lock_guard<std::mutex> lock (mutex);
    line.erase (std::remove (line.begin(), line.end(), owner), line.end());
}

int ResolutionPlaces::othersInLine (const void* owner) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (line.size() - static_cast<size_t> (std::count (line.begin(), line.end(), owner)));
}

int ResolutionPlaces::free() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return inProcess - open;
}
}
