#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::fuzz
{
/** Starts the framework's GUI support on the calling thread, which becomes the message
    thread, as a host's main thread is. Kept for the life of the process: fuzzing ends
    with exit(), and nothing is torn down under the objects that live as long. */
void startMessageThread();

/** Runs whatever has been posted to the message thread until nothing is left. */
void dispatchPendingMessages();

/** Stops the process the way a crash does, so that the fuzzer keeps the input. */
[[noreturn]] void fail (const char* what);
} // namespace quorvel::fuzz
