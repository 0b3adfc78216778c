/*
 * An in-process back end in which every test Herald announces into one process-wide directory
 * guarded by a mutex. browse() compares that directory with what this browser saw last, then
 * rebuilds its instance table from the data of every announcer. Listeners are told of each
 * difference after the lock is released.
 */
#include "herald/TestHerald.h"

#include <mutex>
#include <set>
#include <vector>

#include <unistd.h>

namespace herald::test
{
namespace
{
struct Directory
{
    std::mutex mutex;
    // browse() merges this set with seenInstances, which is also keyed by pointer, and the merge
    // depends on both being in the same order.
    std::set<Herald*> announcers; // ascending address
};

Directory _directory;

std::string thisHostName()
{
    // One byte larger than the length passed, and terminated by hand, so the text ends even when
    // gethostname truncates the name.
    char buffer[1026] = {};
    ::gethostname (buffer, 1025);
    buffer[1025] = 0;
    return buffer;
}
}

Herald::Herald (const std::string& serviceType) : Impl (serviceType) {}

Herald::~Herald()
{
    // Withdrawing first removes this object from the directory. Otherwise another browser's
    // browse() would read the instance name of a destroyed announcer.
    withdraw();
    endBrowsing();
}

std::string Herald::getClassName() const { return "test"; }

herald::Herald::Result Herald::announce (unsigned short, const std::string& instance)
{
    const std::lock_guard<std::mutex> lock (_directory.mutex);
    // An empty instance name means this machine's host name.
    instanceName = instance.empty() ? thisHostName() : instance;
    _directory.announcers.insert (this);
    announced = true;
    return herald::Result::success;
}

void Herald::withdraw()
{
    const std::lock_guard<std::mutex> lock (_directory.mutex);
    announced = false;
    _directory.announcers.erase (this);
    instanceName.clear();
}

bool Herald::isAnnounced() const { return announced; }

herald::Herald::Result Herald::beginBrowsing (herald::Herald::Interface)
{
    // A second call while browsing keeps what was seen and answers pending.
    if (browsing)
        return herald::Result::pending;

    seenInstances.clear();
    browsing = true;
    return herald::Result::success;
}

herald::Herald::Result Herald::browse (int)
{
    struct Change
    {
        bool added;
        std::string instance;
    };

    std::vector<Change> changes;

    {
        const std::lock_guard<std::mutex> lock (_directory.mutex);

        // One walk over both address-ordered sets gives the changes in address order.
        const std::less<const Herald*> before;
        auto announcer = _directory.announcers.begin();
        auto seen = seenInstances.begin();

        // A merge of the two ordered sets. With seen {A} and announcers {A, B}, A matches and B is
        // reported added. With seen {A, B} and announcers {B}, A is reported removed.
        while (announcer != _directory.announcers.end() || seen != seenInstances.end())
        {
            if (seen == seenInstances.end()
                || (announcer != _directory.announcers.end() && before (*announcer, seen->first)))
            {
                changes.push_back ({ true, (*announcer)->instanceName });
                // The hint keeps the new entry before seen, which stays valid for the rest of the
                // walk.
                seenInstances.emplace_hint (seen, *announcer, (*announcer)->instanceName);
                ++announcer;
            }
            else if (announcer == _directory.announcers.end() || before (seen->first, *announcer))
            {
                // Uses the name remembered when the announcer was seen, because that announcer may
                // no longer exist.
                changes.push_back ({ false, seen->second });
                seen = seenInstances.erase (seen);
            }
            else
            {
                ++announcer;
                ++seen;
            }
        }

        // The table is rebuilt whole each time. The default herald_host is written before an
        // announcer's own data, so that data can override it. Announcers sharing one instance name
        // share one entry, and the last one in address order wins.
        instances.clear();
        for (const auto* other : _directory.announcers)
        {
            auto& entries = instances[other->instanceName];
            entries.clear();
            entries["herald_host"] = "localhost";

            for (const auto& entry : other->data)
                entries[entry.first] = entry.second;
        }
    }

    // Outside the lock, so that a listener may announce, withdraw or browse.
    for (const auto& change : changes)
        for (auto* listener : listeners)
        {
            if (change.added)
                listener->instanceAdded (change.instance);
            else
                listener->instanceRemoved (change.instance);
        }

    // Never pending, because one call takes in the whole directory.
    return herald::Result::success;
}

void Herald::endBrowsing()
{
    browsing = false;
    // Forgets what was seen, so the next browse reports every announcer as added again.
    seenInstances.clear();
}

bool Herald::isBrowsing() const { return browsing; }

void Herald::_updateRecord() {}
}
