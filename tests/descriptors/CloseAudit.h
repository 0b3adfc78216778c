#pragma once

#include <vector>

namespace quorvel::test
{
/**
    Watches every close() in the process: the program's own, the framework's compiled
    into it, and those of the libraries it loads, since CloseAudit.cpp defines close()
    in the executable, where the dynamic linker finds it before the C library's.

    A close that fails with EBADF closed a descriptor that was not open: the same
    number closed twice. Usually the second close only fails; when another thread has
    opened something under that number in between, it closes that instead. Each such
    close is counted, and its stack written to standard error.
*/
class CloseAudit
{
public:
    /** Closes of a descriptor that was not open, since the process started. */
    static int badCloseCount();

    /** Their descriptor numbers, in order, from the count first onwards (as many as
        were kept). */
    static std::vector<int> badClosesSince (int first);
};
} // namespace quorvel::test
