#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

/**
    Holds the message thread between two messages for as long as it lives, when made on
    another thread; on the message thread itself, or where no message thread runs, it
    does nothing.

    What a host releases on a thread of its own goes inside one of these: nothing the
    message thread runs (drawing with fonts that share the font library with the
    instance's, a posted function, a timer callback) is under way meanwhile. A timer's
    stop does not rely on it: it waits itself for a callback already handed out to the
    message thread, however late that thread is, which a bounded wait cannot.

    The wait for the message thread is bounded. A message thread that does not come
    within the patience given is busy elsewhere, or waits for this very thread: after
    that the pause goes on without it, and holds it only if it comes while the pause
    still lasts. A host whose message thread waits for the thread that releases its
    instances (joins it, or waits for a lock it holds) would otherwise wait that long for
    each instance: once a pause has not seen the message thread come, the pauses that
    follow do not wait for it until it has run the message that pause left for it.

    Made again on a thread that holds one already, it does nothing. Pauses on different
    threads never overlap.
*/
class MessageThreadPause
{
public:
    static constexpr std::chrono::milliseconds defaultPatience { 5000 };

    explicit MessageThreadPause (std::chrono::milliseconds patience = defaultPatience);
    ~MessageThreadPause();

    /** True while the message thread waits for this pause to end. */
    bool holdsMessageThread() const;

    MessageThreadPause (const MessageThreadPause&) = delete;
    MessageThreadPause& operator= (const MessageThreadPause&) = delete;

private:
    struct Handshake;
    std::shared_ptr<Handshake> handshake;
    bool outermost = false;
    std::unique_lock<std::mutex> oneAtATime;
};
