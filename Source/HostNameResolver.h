#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    Looks host names up for discovery, away from the thread that asks. A name that no one
    answers can take seconds (nss-mdns gives up on an unanswered ".local" name after 5 s),
    and the thread that asks is the host's message thread.

    Answers are remembered per name for a while, failures for a shorter while, and the
    remembered answer is what the asker gets at once. Each name is looked up on a thread
    of its own, up to a limit, so that one name that no one answers holds up no other; the
    threads end once nothing is left to look up.

    Thread-safe. One instance serves the whole process (shared()), so that every plug-in
    instance's discovery shares the answers and a name is looked up once for all of them.
*/
class HostNameResolver
{
public:
    /** Told, on a look-up thread, that the look-up it waited for has answered. Held
        weakly: a client that has gone is not told. It must not call back into the
        resolver from there. */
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
        /** The same for a name that did not resolve: it may answer soon. */
        std::chrono::milliseconds failureKept { 10000 };
        /** An answer this recent counts as fresh: a fresh answer is asked for when a
            peer is announced anew, and every instance sees that announcement at once. */
        std::chrono::milliseconds fresh { 1000 };
    };

    static HostNameResolver& shared();

    HostNameResolver();
    explicit HostNameResolver (Timing timing);

    /** Waits for the look-ups under way: one of them may take as long as the system's
        resolver takes to give up. */
    ~HostNameResolver();

    /** The remembered answer for hostName; never waits. When there is none yet, or it has
        been kept longer than its time (or, with wantFresh, is not fresh), the name is
        looked up again and client, if given, is told once that look-up has answered.
        A dotted-decimal IPv4 address is its own answer and is never looked up. */
    Answer addressOf (const std::string& hostName, bool wantFresh, const std::shared_ptr<Client>& client);

    HostNameResolver (const HostNameResolver&) = delete;
    HostNameResolver& operator= (const HostNameResolver&) = delete;

private:
    struct Entry
    {
        Answer answer;
        std::chrono::steady_clock::time_point answeredAt;
        bool lookUpUnderWay = false;
        std::vector<std::weak_ptr<Client>> waiting;
    };

    void startLookUp (const std::string& hostName, Entry& entry);
    void runLookUps();
    void forgetOldAnswers();
    std::vector<std::thread> takeFinishedThreads();

    const Timing timing;

    std::mutex mutex;
    std::map<std::string, Entry> entries;
    std::deque<std::string> queued;
    std::list<std::thread> threads;
    std::vector<std::thread::id> finishedThreads;
    std::size_t runningThreads = 0;
    bool stopping = false;
};
