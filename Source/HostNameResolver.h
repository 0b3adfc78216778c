#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    Looks host names up for discovery, away from the thread that asks, and so that
    nothing waits for a name that no one answers: not the asker (the host's message
    thread), not the host's other threads, not the end of the process and not the
    unloading of the plug-in.

    ".local" names are asked of the avahi-daemon through Avahi's client library, other
    names of the system's resolver through glibc's asynchronous look-ups (see
    AvahiHostLookUps and SystemHostLookUps). Both run from one thread of the resolver's
    own, which ends once nothing is left to look up. Letting go of that thread waits
    for no look-up: an Avahi look-up is dropped at once, and one of the system's resolver
    is left to end in its helper thread.

    Answers are remembered per name: an address for a while, a failure for a while that
    doubles with each failure in a row. The remembered answer is what the asker gets at
    once. A name never tried, announced anew or whose address is due again goes before
    the retries of names that failed; a name that no client wants any more is not looked
    up; the look-ups under way, of each kind, and the names remembered are bounded.

    Past the bound on names remembered, a name that a client lists keeps its place: a
    name that no client lists gives way to any other, a listed one only to one that a
    client seeks, and names of one rank never push one another out. So a network with
    more hosts than the bound gets the same names served pass after pass, the rest wait
    until a place is free, and the hosts that clients seek are among those served.

    Thread-safe. One instance serves the whole process (shared()), so that every plug-in
    instance's discovery shares the answers and a name is looked up once for all of them.
*/
class HostNameResolver
{
public:
    /** Told that a look-up it waited for has answered, on whichever thread learned the
        answer. Held weakly: a client that has gone is not told, and the names it asked
        for are no longer looked up for it. It must not call back into the resolver from
        there. */
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual void answerArrived() = 0;
    };

    /** What is known of a name's IPv4 address. */
    struct Answer
    {
        /** False until the name's first look-up has answered. */
        bool known = false;
        /** Dotted-decimal; empty when the name did not resolve. */
        std::string address;
    };

    struct Timing
    {
        /** How long an address found is trusted before it is looked up again. */
        std::chrono::milliseconds addressKept { 60000 };
        /** The same for a name that did not resolve: it may answer soon. Doubled with each
            failure in a row, up to longestFailureKept, so that names no one answers do not
            take the look-ups from the others. */
        std::chrono::milliseconds failureKept { 10000 };
        /** An answer this recent counts as fresh: a fresh answer is asked for when a
            peer is announced anew, and every instance sees that announcement at once. */
        std::chrono::milliseconds fresh { 1000 };
        std::chrono::milliseconds longestFailureKept { 320000 };
    };

    struct Bounds
    {
        /** Of ".local" names: each is a resolver object in the avahi-daemon and costs no
            thread. Room for as many unanswered names as a network is likely to announce. */
        std::size_t localLookUpsUnderWay = 32;
        /** Of other names: glibc's asynchronous look-ups share 20 helper threads in the
            process, and queue what comes beyond in order of arrival. */
        std::size_t otherLookUpsUnderWay = 16;
        /** Past this many, a name is forgotten to make room only for a name of a higher
            rank (among names no client lists, for any of them: the one asked for least
            recently); otherwise the newcomer waits. */
        std::size_t namesKept = 256;
    };

    static HostNameResolver& shared();

    HostNameResolver();
    explicit HostNameResolver (Timing timing);
    HostNameResolver (Timing timing, Bounds bounds);

    /** Waits for the resolver's thread to let go of its look-ups, not for their answers. */
    ~HostNameResolver();

    /** The remembered answer for hostName; never waits. When there is none yet, or it has
        been kept longer than its time (or, with wantFresh, is not fresh), the name is
        looked up again and client, if given, is told once that look-up has answered.
        A dotted-decimal IPv4 address is its own answer and is never looked up. */
    Answer addressOf (const std::string& hostName, bool wantFresh, const std::shared_ptr<Client>& client);

    /** The names that client still wants, all of them: a name it asked for and has left
        out is no longer looked up for it (the instance that carried it has gone). Those
        of them in soughtHostNames are the ones it looks for above the others. Told before
        it asks for them, so that they keep their places past the bound; a client that
        asked in vain for want of a place is told once a place has come free. */
    void namesInUse (const std::shared_ptr<Client>& client, const std::vector<std::string>& hostNames,
                     const std::vector<std::string>& soughtHostNames = {});

    /** The name by which the avahi-daemon announces this machine ("host.local"), as it
        said when last asked; until then, the system's host name in ".local". */
    std::string thisMachinesName();

    HostNameResolver (const HostNameResolver&) = delete;
    HostNameResolver& operator= (const HostNameResolver&) = delete;

private:
    enum class Stage
    {
        idle,
        queued,
        underWay
    };

    // A look-up's kind and its place in line: never tried, announced anew or an address
    // due again first; retries of names that failed after them.
    enum Kind { local, other, kinds };
    enum Turn { first, retry, turns };

    // What a name's place among those remembered is worth: a name no client lists gives
    // way to any other, a listed one only to a sought one.
    enum Rank { unlisted, listed, sought, ranks };

    struct Entry
    {
        Answer answer;
        std::chrono::steady_clock::time_point answeredAt;
        int failuresInARow = 0;
        Stage stage = Stage::idle;
        Turn turn = first;
        bool askedWithoutClient = false;
        std::vector<std::weak_ptr<Client>> waiting;
        // The clients that list it, and those of them that seek it.
        int listedBy = 0;
        int soughtBy = 0;
        Rank rank = unlisted;
        std::list<std::string>::iterator recentlyAskedPlace;
        std::list<std::string>::iterator queuePlace;
    };

    // The names one client listed last; true for those it seeks.
    struct Listing
    {
        std::weak_ptr<Client> client;
        std::map<std::string, bool> names;
    };

    using Entries = std::map<std::string, Entry>;
    using Told = std::vector<std::shared_ptr<Client>>;

    static Kind kindOf (const std::string& hostName);
    static Rank rankOf (int listedBy, int soughtBy);
    bool isDue (const Entry& entry, bool wantFresh, std::chrono::steady_clock::time_point now) const;
    Entries::iterator entryFor (const std::string& hostName);
    bool makeRoomFor (Rank rank);
    bool forgetLeastRecentlyAsked (Rank rank);
    bool countUse (const std::string& hostName, bool isSought, int change);
    bool forgetGoneListings();
    void waitForRoom (const std::shared_ptr<Client>& client);
    void enqueue (Entries::iterator entry, Turn turn);
    void moveToFirstTurn (Entries::iterator entry);
    void dequeue (Entries::iterator entry);
    static bool isWanted (Entry& entry);
    std::vector<std::string> takeLookUpsToStart();
    void takeAnswer (const std::string& hostName, const std::string& address, Told& told);
    bool anythingQueued() const;

    void startOrWakeLookUps();
    void wakeLookUps();
    void runLookUps();
    void lookUpUntilIdle (bool& owning);
    void failLookUpsUnderWay (Told& told);
    std::vector<std::thread> takeFinishedThreads();

    const Timing timing;
    const Bounds bounds;
    const int wakeUp;

    std::mutex mutex;
    Entries entries;
    // Per rank; front: asked for most recently.
    std::list<std::string> recentlyAsked[ranks];
    std::vector<Listing> listings;
    // Clients that asked for a name that found no place.
    std::vector<std::weak_ptr<Client>> waitingForRoom;
    std::string thisMachine;
    std::list<std::string> queues[kinds][turns];
    std::size_t underWay[kinds] {};

    std::list<std::thread> threads;
    std::vector<std::thread::id> finishedThreads;
    bool lookingUp = false;
    bool stopping = false;
};
