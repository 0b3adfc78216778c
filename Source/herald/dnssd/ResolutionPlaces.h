#pragma once

#include <deque>
#include <mutex>

namespace herald::dnssd
{
/**
    The resolutions open at once in this process, shared by every DNS-SD back end in it:
    with Avahi's library each open one costs a thread, a system-bus connection of its own
    and a handful of descriptors, and a host may make any number of plug-in instances.

    A back end that is refused a place waits in line for one; a place that comes free goes
    to the back end first in line, one place each, before anyone not in line may take it.
    So a back end whose places are held by instances that never answer cannot keep another
    from its turns, however often it asks.

    The back ends ask from the threads that poll them (the message thread, and a host's
    thread for a plug-in instance's first poll) and give places back from those and from
    the threads that release them. The lock is held only while the counts change, never
    across a call into the DNS-SD library.
*/
class ResolutionPlaces
{
public:
    /** Resolutions open at once in the process. */
    static constexpr int inProcess = 8;

    /** The one ledger of the process; it outlives every back end. */
    static ResolutionPlaces& shared();

    /** A place for the back end `owner`; when there is none for it, false, and the back
        end waits in line from then on (once, however often it asks). */
    bool take (const void* owner);

    /** Gives a place that take() gave back. */
    void giveBack();

    /** The back end no longer waits in line: it has nothing to resolve, or goes. */
    void leaveLine (const void* owner);

    /** Back ends other than owner that wait in line. */
    int othersInLine (const void* owner) const;

    /** Places that no one holds. */
    int free() const;

private:
    ResolutionPlaces() = default;

    mutable std::mutex mutex;
    int open = 0;
    std::deque<const void*> line;
};

/** One place of the ledger, held by one resolution from before it begins until its
    reference has been released. */
class ResolutionPlace
{
public:
    ResolutionPlace() = default;
    ~ResolutionPlace() { release(); }

    ResolutionPlace (const ResolutionPlace&) = delete;
    ResolutionPlace& operator= (const ResolutionPlace&) = delete;

    /** Whether a place is held for owner afterwards (one already held counts). */
    bool take (const void* owner)
    {
        if (! held)
            held = ResolutionPlaces::shared().take (owner);
        return held;
    }

    void release() noexcept
    {
        if (held)
        {
            held = false;
            ResolutionPlaces::shared().giveBack();
        }
    }

    explicit operator bool() const noexcept { return held; }

private:
    bool held = false;
};
}
