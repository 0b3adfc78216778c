/*
 * Resolves host names to dotted IPv4 addresses without blocking the threads that ask. addressOf
 * answers from a bounded cache of entries; when the answer is missing or stale it queues the name
 * and returns at once, and each waiting client's answerArrived is called when the answer comes.
 * One look-up thread at a time runs lookUpUntilIdle, which sends ".local" names to Avahi and the
 * others to the system's resolver, each kind with its own limit on look-ups under way and its own
 * first and retry queues. namesInUse records which names each client lists and seeks; those counts
 * rank entries for eviction, and queued names that no one waits for any more are dropped. All
 * shared state is guarded by mutex; clients are told only after it is released, and finished
 * threads are joined by the next caller of addressOf.
 */
#include "HostNameResolver.h"

#include "AvahiHostLookUps.h"
#include "SystemHostLookUps.h"

#include <avahi-common/simple-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// How often the system's look-ups are asked whether they have ended, while any is under way.
constexpr int systemLookUpPollMs = 10;

// Compares owners rather than pointers, which stays defined after the weak pointer has expired and
// never takes a new client at a dead one's address for the dead one.
bool sameClient (const std::weak_ptr<HostNameResolver::Client>& waiting,
                 const std::shared_ptr<HostNameResolver::Client>& client)
{
    return ! waiting.owner_before (client) && ! client.owner_before (waiting);
}

// Only text is lowered, so ending must be given in lower case; for example "Printer.LOCAL" ends
// with ".local".
bool endsWithNoCase (const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size()
           && std::equal (ending.rbegin(), ending.rend(), text.rbegin(), [] (char e, char t)
           {
               return e == std::tolower (static_cast<unsigned char> (t));
           });
}

//==============================================================================
// The event loop of the look-up thread: Avahi's simple poll, which the client library
// runs on, woken through an eventfd by the threads that ask, and ticking while the
// system's look-ups are polled.
class LookUpLoop
{
public:
    // Throws if the poll cannot be made, and runLookUps catches that. A negative wakeUpFd, from a
    // failed eventfd, leaves no watch, and iterate then wakes on a timer instead.
    explicit LookUpLoop (int wakeUpFd) : poll (::avahi_simple_poll_new())
    {
        if (poll == nullptr)
            throw std::bad_alloc();

        const auto& api = this->api();
        if (wakeUpFd >= 0)
            wakeUpWatch = api.watch_new (&api, wakeUpFd, AVAHI_WATCH_IN, drain, nullptr);
        // Its callback does nothing: when armed, the timeout only cuts the poll's wait short so
        // that the system's look-ups are asked again.
        tick = api.timeout_new (&api, nullptr, [] (AvahiTimeout*, void*) {}, nullptr);
    }

    ~LookUpLoop()
    {
        const auto& api = this->api();
        if (tick != nullptr)
            api.timeout_free (tick);
        if (wakeUpWatch != nullptr)
            api.watch_free (wakeUpWatch);
        ::avahi_simple_poll_free (poll);
    }

    const AvahiPoll& api() const { return *::avahi_simple_poll_get (poll); }

    /** Runs one pass: waits for an event, unless told not to wait, and handles it. */
    bool iterate (bool wait, bool ticking)
    {
        // Re-armed on every pass for systemLookUpPollMs from now, or disarmed when nothing needs
        // ticking; with system look-ups under way, a wait that would otherwise be endless returns
        // within 10 ms.
        if (ticking && tick != nullptr)
        {
            timeval due {};
            ::avahi_elapse_time (&due, systemLookUpPollMs, 0);
            api().timeout_update (tick, &due);
        }
        else if (tick != nullptr)
            api().timeout_update (tick, nullptr);

        // Without a wake-up descriptor, the asking threads' names are taken in on a tick.
        const int sleepMs = ! wait ? 0 : (wakeUpWatch == nullptr ? systemLookUpPollMs : -1);
        // Any non-zero result ends the look-up thread's loop with an exception.
        return ::avahi_simple_poll_iterate (poll, sleepMs) == 0;
    }

    LookUpLoop (const LookUpLoop&) = delete;
    LookUpLoop& operator= (const LookUpLoop&) = delete;

private:
    // One read takes the whole eventfd counter, however many wake-ups it holds, so the watch stops
    // firing until the next write.
    static void drain (AvahiWatch*, int fd, AvahiWatchEvent, void*)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
    }

    AvahiSimplePoll* const poll;
    AvahiWatch* wakeUpWatch = nullptr;
    AvahiTimeout* tick = nullptr;
};
} // namespace

//==============================================================================
HostNameResolver& HostNameResolver::shared()
{
    static HostNameResolver resolver;
    return resolver;
}

HostNameResolver::HostNameResolver() : HostNameResolver (Timing {}, Bounds {}) {}

HostNameResolver::HostNameResolver (Timing t) : HostNameResolver (t, Bounds {}) {}

// If eventfd fails, wakeUp stays negative: wakeLookUps then does nothing, and the loop falls back
// to ticking.
HostNameResolver::HostNameResolver (Timing t, Bounds b)
    : timing (t),
      bounds (b),
      wakeUp (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

// stopping is set under the lock so that no thread starts and the running one returns at its next
// check; the threads are moved out so they can be joined without holding the lock, which they take
// before ending.
HostNameResolver::~HostNameResolver()
{
    std::list<std::thread> all;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        all.swap (threads);
    }

    wakeLookUps();

    // The look-up thread drops what is under way and ends; it waits for no answer.
    for (auto& thread : all)
        thread.join();

    if (wakeUp >= 0)
        ::close (wakeUp);
}

HostNameResolver::Answer HostNameResolver::addressOf (const std::string& hostName, bool wantFresh,
                                                      const std::shared_ptr<Client>& client)
{
    // An IPv4 literal is answered at once, as known and in canonical form, with no entry and no
    // look-up.
    in_addr literal {};
    if (::inet_pton (AF_INET, hostName.c_str(), &literal) == 1)
    {
        char text[INET_ADDRSTRLEN] = {};
        return { true, ::inet_ntop (AF_INET, &literal, text, sizeof (text)) != nullptr ? text : "" };
    }

    // The answer starts unknown, and stays so when no entry could be made for the name.
    Answer answer;
    std::vector<std::thread> finished;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Finished threads are taken under the lock but joined only after it is released.
        finished = takeFinishedThreads();

        // A name already known is also moved to the front of its rank's recently-asked list.
        const auto found = entryFor (hostName);

        if (found == entries.end())
        {
            // No place for it: it waits, not looked up, until one is free.
            waitForRoom (client);
        }
        else
        {
            auto& entry = found->second;
            answer = entry.answer;

            // A look-up is due only for an idle entry; an entry that is queued or under way
            // already has its answer coming.
            const bool due = entry.stage == Stage::idle && isDue (entry, wantFresh, Clock::now());

            // The client is recorded once for an entry that is due, queued or under way, so it
            // gets one answerArrived for each answer. Without a client, a queued or due entry is
            // marked so that it stays wanted while it waits in line.
            if (due || entry.stage != Stage::idle)
            {
                if (client != nullptr)
                {
                    if (std::none_of (entry.waiting.begin(), entry.waiting.end(),
                                      [&] (const std::weak_ptr<Client>& w) { return sameClient (w, client); }))
                        entry.waiting.push_back (client);
                }
                else if (entry.stage != Stage::underWay)
                {
                    entry.askedWithoutClient = true;
                }
            }

            // A retry of a failure waits behind the rest, unless its peer was announced anew.
            const auto turn = entry.answer.known && entry.answer.address.empty() && ! wantFresh ? retry : first;

            bool changedTheLine = false;

            // Nothing is queued while stopping, since no thread would take it. A name whose last
            // answer was a failure, asked without wantFresh, joins the retry queue behind every
            // first-turn name of its kind.
            if (due && ! stopping)
            {
                enqueue (found, turn);
                changedTheLine = true;
            }
            else if (entry.stage == Stage::queued && turn == first && entry.turn == retry)
            {
                // A queued retry is now asked for with wantFresh, and its answer cannot have
                // changed while it was queued, so it moves to the back of the first-turn queue.
                moveToFirstTurn (found);
                changedTheLine = true;
            }

            // Also when a thread could not be had for what waits already.
            if (! stopping && (changedTheLine || (! lookingUp && anythingQueued())))
                startOrWakeLookUps();
        }
    }

    // They have ended, or are a step from it: joining them waits for no look-up.
    for (auto& thread : finished)
        thread.join();

    return answer;
}

void HostNameResolver::namesInUse (const std::shared_ptr<Client>& client, const std::vector<std::string>& hostNames,
                                   const std::vector<std::string>& soughtHostNames)
{
    // Maps each name to whether it is sought; a name that is only in soughtHostNames still counts
    // as listed and sought.
    std::map<std::string, bool> inUse;
    for (const auto& name : hostNames)
        inUse.emplace (name, false);
    for (const auto& name : soughtHostNames)
        inUse[name] = true;

    Told told;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Listings of clients that are gone are dropped first, and their counts taken away.
        bool roomMade = forgetGoneListings();

        auto listing = std::find_if (listings.begin(), listings.end(), [&] (const Listing& l) { return sameClient (l.client, client); });
        // A client's first call adds an empty listing, so every name it lists counts as new.
        if (listing == listings.end())
            listing = listings.insert (listings.end(), Listing { client, {} });

        // What it no longer lists, or lists otherwise, then what it lists anew.
        for (const auto& [name, isSought] : listing->names)
        {
            const auto now = inUse.find (name);
            // A name whose sought flag changed is uncounted under its old flag here and counted
            // again under its new one below.
            if (now == inUse.end() || now->second != isSought)
                roomMade = countUse (name, isSought, -1) || roomMade;
        }
        for (const auto& [name, isSought] : inUse)
        {
            const auto before = listing->names.find (name);
            if (before == listing->names.end() || before->second != isSought)
                countUse (name, isSought, +1);
        }
        listing->names = std::move (inUse);

        // Only what waits in line matters: a look-up under way costs nothing more to finish.
        for (auto& kind : queues)
        {
            for (auto& queue : kind)
            {
                for (auto name = queue.begin(); name != queue.end();)
                {
                    // The iterator is advanced before dequeue, which erases the current element of
                    // this very queue.
                    const auto entry = entries.find (*name++);
                    auto& waiting = entry->second.waiting;

                    // Names this client no longer lists stop waiting for it; an entry that then
                    // has no one waiting, and was not asked without a client, leaves the line.
                    if (listing->names.count (entry->first) == 0)
                        waiting.erase (std::remove_if (waiting.begin(), waiting.end(),
                                                       [&] (const std::weak_ptr<Client>& w) { return sameClient (w, client); }),
                                       waiting.end());

                    if (! isWanted (entry->second))
                        dequeue (entry);
                }
            }
        }

        // The others ask again for what found no place; this client is about to.
        if (roomMade)
        {
            // waitingForRoom is emptied; a client that still finds no room when it asks again is
            // put back by waitForRoom.
            for (const auto& w : std::exchange (waitingForRoom, {}))
                if (auto waiting = w.lock(); waiting != nullptr && waiting != client)
                    told.push_back (std::move (waiting));
        }
    }

    // Told after the lock is released, so answerArrived can call back into the resolver without
    // deadlocking on mutex.
    for (const auto& waiting : told)
        waiting->answerArrived();
}

// Until the daemon has given a name, this guesses the first label of the system's host name plus
// ".local"; for example "studio.example.org" gives "studio.local".
std::string HostNameResolver::thisMachinesName()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! thisMachine.empty())
            return thisMachine;
    }

    // The daemon's own choice unless it was told another, or had to take another.
    char name[256] = {};
    // One byte less than the buffer keeps the zeroed last byte, so the name is terminated even if
    // it was truncated.
    if (::gethostname (name, sizeof (name) - 1) != 0)
        return {};

    const std::string hostName (name);
    return hostName.substr (0, hostName.find ('.')) + ".local";
}

//==============================================================================
HostNameResolver::Kind HostNameResolver::kindOf (const std::string& hostName)
{
    // Both forms, with or without the trailing root dot and in any case, go to Avahi.
    return endsWithNoCase (hostName, ".local") || endsWithNoCase (hostName, ".local.") ? local : other;
}

// A failure is kept for failureKept, doubled for each further failure in a row, up to
// longestFailureKept. With 5 s and 60 s, four failures in a row give 5, 10, 20 and then 40 s; six
// give 80 s, which is clamped to 60 s.
bool HostNameResolver::isDue (const Entry& entry, bool wantFresh, Clock::time_point now) const
{
    if (! entry.answer.known)
        return true;

    auto kept = timing.addressKept;

    if (entry.answer.address.empty())
    {
        kept = timing.failureKept;
        for (int failure = 1; failure < entry.failuresInARow && kept < timing.longestFailureKept; ++failure)
            kept *= 2;
        kept = std::min (kept, timing.longestFailureKept);
    }

    // wantFresh can only shorten the time an answer is kept, to timing.fresh at most.
    if (wantFresh)
        kept = std::min (kept, timing.fresh);

    return now - entry.answeredAt >= kept;
}

HostNameResolver::Rank HostNameResolver::rankOf (int listedBy, int soughtBy)
{
    return soughtBy > 0 ? sought : (listedBy > 0 ? listed : unlisted);
}

// End () when there is no place for it.
HostNameResolver::Entries::iterator HostNameResolver::entryFor (const std::string& hostName)
{
    auto found = entries.find (hostName);

    if (found != entries.end())
    {
        // A known name moves to the front of its rank's list, as the most recently asked.
        auto& byRank = recentlyAsked[found->second.rank];
        byRank.splice (byRank.begin(), byRank, found->second.recentlyAskedPlace);
        return found;
    }

    int listedBy = 0, soughtBy = 0;
    // A new entry's counts are rebuilt from the live listings, because countUse skips names that
    // have no entry.
    for (const auto& listing : listings)
    {
        if (listing.client.expired())
            continue;

        if (const auto name = listing.names.find (hostName); name != listing.names.end())
        {
            ++listedBy;
            soughtBy += name->second ? 1 : 0;
        }
    }

    const auto rank = rankOf (listedBy, soughtBy);

    // At the bound, a new name needs an entry evicted; if makeRoomFor finds none, end() is
    // returned and no entry is made.
    if (entries.size() >= bounds.namesKept && ! makeRoomFor (rank))
        return entries.end();

    found = entries.emplace (hostName, Entry {}).first;
    auto& entry = found->second;
    entry.listedBy = listedBy;
    entry.soughtBy = soughtBy;
    entry.rank = rank;
    entry.recentlyAskedPlace = recentlyAsked[rank].insert (recentlyAsked[rank].begin(), hostName);
    return found;
}

// Names that no client lists make room for any name; others only for a name above them,
// so that listed names never take turns pushing one another out.
bool HostNameResolver::makeRoomFor (Rank rank)
{
    // Unlisted names are always tried first, then each rank numbered below the new name's rank.
    for (int below = unlisted; below == unlisted || below < rank; ++below)
        if (forgetLeastRecentlyAsked (static_cast<Rank> (below)))
            return true;

    return false;
}

// From the far end of the list: a look-up under way keeps its name, and there are few of
// those, so that only a few names are passed over.
bool HostNameResolver::forgetLeastRecentlyAsked (Rank rank)
{
    auto& byRank = recentlyAsked[rank];

    // Walks from the least recently asked end; an entry under way is passed over, since its answer
    // is still to be taken.
    for (auto name = byRank.rbegin(); name != byRank.rend(); ++name)
    {
        const auto entry = entries.find (*name);
        if (entry->second.stage == Stage::underWay)
            continue;

        // A queued entry leaves its queue first, so that no queue holds a name without an entry.
        if (entry->second.stage == Stage::queued)
            dequeue (entry);

        // std::next(name).base() is the forward iterator to the same element as the reverse
        // iterator name.
        byRank.erase (std::next (name).base());
        entries.erase (entry);
        return true;
    }

    return false;
}

// True when the name has just lost its last client: its place may go to another.
bool HostNameResolver::countUse (const std::string& hostName, bool isSought, int change)
{
    // A name without an entry has nothing to count; entryFor counts its listings when the entry is
    // made.
    const auto found = entries.find (hostName);
    if (found == entries.end())
        return false;

    auto& entry = found->second;
    entry.listedBy += change;
    entry.soughtBy += isSought ? change : 0;

    const auto before = entry.rank;
    entry.rank = rankOf (entry.listedBy, entry.soughtBy);

    // A change of rank moves the name to the front of its new rank's list.
    if (entry.rank != before)
        recentlyAsked[entry.rank].splice (recentlyAsked[entry.rank].begin(), recentlyAsked[before], entry.recentlyAskedPlace);

    // Only a drop to unlisted makes room, because makeRoomFor evicts unlisted names for any rank.
    return entry.rank == unlisted && before != unlisted;
}

bool HostNameResolver::forgetGoneListings()
{
    bool roomMade = false;

    for (auto listing = listings.begin(); listing != listings.end();)
    {
        if (! listing->client.expired())
        {
            ++listing;
            continue;
        }

        for (const auto& [name, isSought] : listing->names)
            roomMade = countUse (name, isSought, -1) || roomMade;

        listing = listings.erase (listing);
    }

    return roomMade;
}

void HostNameResolver::waitForRoom (const std::shared_ptr<Client>& client)
{
    if (client == nullptr)
        return;

    // Keeps each client at most once, and drops expired ones along the way; a null client has no
    // one to tell, so it is not kept.
    waitingForRoom.erase (std::remove_if (waitingForRoom.begin(), waitingForRoom.end(),
                                          [&] (const std::weak_ptr<Client>& w) { return w.expired() || sameClient (w, client); }),
                          waitingForRoom.end());
    waitingForRoom.push_back (client);
}

void HostNameResolver::enqueue (Entries::iterator entry, Turn turn)
{
    auto& queue = queues[kindOf (entry->first)][turn];
    entry->second.stage = Stage::queued;
    entry->second.turn = turn;
    // The entry keeps its place in the queue, so it can be removed or moved without a search.
    entry->second.queuePlace = queue.insert (queue.end(), entry->first);
}

void HostNameResolver::moveToFirstTurn (Entries::iterator entry)
{
    auto& kind = queues[kindOf (entry->first)];
    // The name goes to the back of the first-turn queue, not to its front.
    kind[first].splice (kind[first].end(), kind[retry], entry->second.queuePlace);
    entry->second.turn = first;
}

void HostNameResolver::dequeue (Entries::iterator entry)
{
    // Clears the waiting clients and the mark, so a later ask has to register again.
    queues[kindOf (entry->first)][entry->second.turn].erase (entry->second.queuePlace);
    entry->second.stage = Stage::idle;
    entry->second.askedWithoutClient = false;
    entry->second.waiting.clear();
}

bool HostNameResolver::isWanted (Entry& entry)
{
    auto& waiting = entry.waiting;
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const std::weak_ptr<Client>& w) { return w.expired(); }),
                   waiting.end());
    // Clients that are gone are pruned first; a name that no one waits for is not looked up.
    return entry.askedWithoutClient || ! waiting.empty();
}

bool HostNameResolver::anythingQueued() const
{
    for (const auto& kind : queues)
        for (const auto& queue : kind)
            if (! queue.empty())
                return true;
    return false;
}

std::vector<std::string> HostNameResolver::takeLookUpsToStart()
{
    std::vector<std::string> toStart;
    const std::size_t limits[kinds] { bounds.localLookUpsUnderWay, bounds.otherLookUpsUnderWay };

    for (int kind = 0; kind < kinds; ++kind)
    {
        for (auto& queue : queues[kind])
        {
            // Stops at the kind's limit on look-ups under way; unwanted names at the front are
            // dropped without taking a slot. With a limit of 2 and one under way, only one more
            // name starts.
            while (underWay[kind] < limits[kind] && ! queue.empty())
            {
                const auto entry = entries.find (queue.front());

                if (! isWanted (entry->second))
                {
                    dequeue (entry);
                    continue;
                }

                queue.pop_front();
                entry->second.stage = Stage::underWay;
                ++underWay[kind];
                toStart.push_back (entry->first);
            }
        }
    }

    return toStart;
}

void HostNameResolver::takeAnswer (const std::string& hostName, const std::string& address, Told& told)
{
    const auto found = entries.find (hostName);
    // An answer for an evicted name, or one no longer under way (already failed by
    // failLookUpsUnderWay), is dropped.
    if (found == entries.end() || found->second.stage != Stage::underWay)
        return;

    auto& entry = found->second;
    --underWay[kindOf (hostName)];

    entry.answer = { true, address };
    entry.answeredAt = Clock::now();
    // The count grows with each empty answer and resets on success, which sets how long isDue
    // keeps the failure.
    entry.failuresInARow = address.empty() ? entry.failuresInARow + 1 : 0;
    entry.stage = Stage::idle;
    entry.askedWithoutClient = false;

    for (const auto& w : std::exchange (entry.waiting, {}))
        if (auto client = w.lock())
            told.push_back (std::move (client));
}

//==============================================================================
void HostNameResolver::startOrWakeLookUps()
{
    // With a thread already looking up, the wake-up makes it take the new names on its next pass.
    if (lookingUp)
    {
        wakeLookUps();
        return;
    }

    try
    {
        // lookingUp is set only once the thread exists; if making it throws, the next addressOf
        // tries again, because names are queued and nothing is looking up.
        threads.emplace_back ([this] { runLookUps(); });
        lookingUp = true;
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the names wait in line for the next asker to try again.
    }
}

void HostNameResolver::wakeLookUps()
{
    if (wakeUp < 0)
        return;

    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, which makes the loop's watch fire.
    [[maybe_unused]] const auto written = ::write (wakeUp, &one, sizeof (one));
}

void HostNameResolver::runLookUps()
{
    ::pthread_setname_np (::pthread_self(), "Host look-ups");

    // Whether the names under way are this thread's: once it has said it ends, a new
    // thread takes the names asked for.
    bool owning = true;
    // lookUpUntilIdle clears owning under the lock when it hands over; after that, this thread
    // must not touch lookingUp or fail names that a newer thread owns.
    Told told;

    try
    {
        lookUpUntilIdle (owning);
    }
    catch (...)
    {
        // No descriptor or no memory for the loop: what it had under way fails, and the
        // next asker starts another thread for what waits.
        const std::lock_guard<std::mutex> lock (mutex);
        if (owning && ! stopping)
        {
            failLookUpsUnderWay (told);
            lookingUp = false;
        }
    }

    for (const auto& client : told)
        client->answerArrived();

    const std::lock_guard<std::mutex> lock (mutex);
    // Recorded last, so a thread that takeFinishedThreads hands out to be joined has nothing left
    // to do but return.
    finishedThreads.push_back (std::this_thread::get_id());
}

void HostNameResolver::lookUpUntilIdle (bool& owning)
{
    std::vector<std::pair<std::string, std::string>> answers;
    // Answers of both kinds are collected here on this thread only, and taken into the entries on
    // the next pass under the lock.
    const auto keepAnswer = [&answers] (const std::string& hostName, const std::string& address)
    {
        answers.emplace_back (hostName, address);
    };

    // Declared in this order so that the look-ups go before the loop they run on.
    LookUpLoop loop (wakeUp);
    AvahiHostLookUps localLookUps (loop.api(), keepAnswer);
    SystemHostLookUps otherLookUps (keepAnswer);

    for (;;)
    {
        // System look-ups are polled here; Avahi's answers arrive from within loop.iterate.
        otherLookUps.collectAnswers();

        Told told;
        std::vector<std::string> toStart;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // When stopping, it returns without taking the answers or telling any client; the
            // destructor joins it.
            if (stopping)
                return;

            for (const auto& [hostName, address] : answers)
                takeAnswer (hostName, address, told);
            answers.clear();

            if (! localLookUps.thisMachinesName().empty())
                thisMachine = localLookUps.thisMachinesName();

            toStart = takeLookUpsToStart();

            // With nothing under way after the starts, the thread hands over: lookingUp is cleared
            // under the same lock, so the next addressOf starts a new thread rather than waking
            // this one.
            if (underWay[local] == 0 && underWay[other] == 0)
            {
                lookingUp = false;
                owning = false;
            }
        }

        for (const auto& client : told)
            client->answerArrived();

        if (! owning)
            return;

        for (const auto& hostName : toStart)
        {
            const bool started = kindOf (hostName) == local ? localLookUps.lookUp (hostName)
                                                            : otherLookUps.lookUp (hostName);
            // A look-up that fails at once is answered empty, and that answer is taken on the next
            // pass.
            if (! started)
                answers.emplace_back (hostName, std::string());
        }

        // Waits only when no answers are pending, and ticks while system look-ups are under way.
        if (! loop.iterate (answers.empty(), otherLookUps.underWay() > 0))
            throw std::runtime_error ("the look-ups' poll failed");
    }
}

void HostNameResolver::failLookUpsUnderWay (Told& told)
{
    // Each look-up under way gets an empty answer, which counts as a failure for the retry delay.
    for (const auto& [hostName, entry] : entries)
        if (entry.stage == Stage::underWay)
            takeAnswer (hostName, {}, told);
}

std::vector<std::thread> HostNameResolver::takeFinishedThreads()
{
    std::vector<std::thread> finished;

    // Only threads still in threads are moved out; the destructor may already have taken the rest.
    for (const auto id : finishedThreads)
    {
        const auto thread = std::find_if (threads.begin(), threads.end(), [id] (const std::thread& t) { return t.get_id() == id; });
        if (thread != threads.end())
        {
            finished.push_back (std::move (*thread));
            threads.erase (thread);
        }
    }

    finishedThreads.clear();
    return finished;
}
