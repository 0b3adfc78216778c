#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

/**
    Cuts the receive task's wait for its subscriber short. The task polls the read end of
    a pipe beside its socket, and raise() makes that poll return at once: a switch that
    waits for the subscriber's guard, and the shut-down, then wait for no more than the
    message in hand, instead of the rest of a 500 ms poll, which adds up over every
    instance in a session. The task's pause after a failed poll waits on the same pipe, so
    that the shut-down ends it too. Without a pipe (the system refused one) the poll just
    runs its course.
*/
class LinkWakeUp
{
public:
    LinkWakeUp() noexcept;
    ~LinkWakeUp();

    /** The descriptor to poll for input; -1 when there is no pipe. */
    int descriptor() const noexcept { return readEnd; }

    /** Makes the descriptor readable until clear(). Never blocks; any thread. */
    void raise() noexcept;

    /** Takes back every raise() so far. */
    void clear() noexcept;

    /** Returns once the descriptor is readable, or once the time has passed. */
    void waitFor (std::chrono::milliseconds longest) const noexcept;

private:
    int readEnd = -1;
    int writeEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (LinkWakeUp)
};
