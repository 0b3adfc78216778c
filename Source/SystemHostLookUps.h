#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/**
    Looks up the IPv4 addresses of host names other than ".local" ones through the
    system's resolver (the hosts file, DNS), with glibc's getaddrinfo_a: its helper
    threads do the waiting, so that a name server that never answers holds up no thread
    of ours, and they run none of our code. Their ends are polled (collectAnswers()):
    a notification would be our code on their threads, which may outlive it when the
    bundle is unloaded.

    A request still under way when this goes is left allocated on purpose: a helper
    thread writes its result there whenever the system's resolver gives up, which no
    one can hasten.

    Not thread-safe: used from one thread.
*/
class SystemHostLookUps
{
public:
    /** Told the address found (dotted decimal), or an empty one when the name did not
        resolve. */
    using AnswerCallback = std::function<void (const std::string& hostName, const std::string& address)>;

    explicit SystemHostLookUps (AnswerCallback onAnswer);

    /** Cancels what has not started, and leaves what has. */
    ~SystemHostLookUps();

    /** Starts looking hostName up; false when it failed at once, in which case no
        answer follows. */
    bool lookUp (const std::string& hostName);

    /** Hands over the answers of the look-ups that have ended since the last call. */
    void collectAnswers();

    std::size_t underWay() const { return requests.size(); }

    SystemHostLookUps (const SystemHostLookUps&) = delete;
    SystemHostLookUps& operator= (const SystemHostLookUps&) = delete;

private:
    struct Request;

    const AnswerCallback onAnswer;
    std::vector<std::unique_ptr<Request>> requests;
};
