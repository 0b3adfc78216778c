#pragma once

#include <atomic>
#include <chrono>

namespace quorvel::test
{
/** While set, creating a messaging context fails as it does without descriptors left, and
    ending a DNS-SD operation takes 100 ms. */
extern std::atomic<bool> refuseContexts;

/** When the last context was refused. */
extern std::atomic<std::chrono::steady_clock::time_point> lastRefusal;
} // namespace quorvel::test
