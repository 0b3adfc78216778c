#pragma once

#include <functional>

namespace quorvel::test
{
/** Dispatches the message thread's pending work (timers, posted functions, window
    events) for the given time. Call on the message thread only. */
void pumpMessagesFor (int milliseconds);

/** Dispatches messages until the condition holds or the time-out passes; returns
    whether the condition held. The condition is tested on the message thread. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
} // namespace quorvel::test
