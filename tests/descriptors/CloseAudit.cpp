#include "CloseAudit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int keptDescriptors = 64;

std::atomic<int> badCloses { 0 };
std::array<std::atomic<int>, keptDescriptors> badDescriptors {};

// The first backtrace() loads the unwinder, which allocates: done here, before any
// close() can need it.
const bool unwinderLoaded = []
{
    void* frame[1];
    return backtrace (frame, 1) >= 0;
}();

// Runs inside close(), on any thread, possibly while the C library holds its locks:
// plain writes to standard error and nothing that allocates after the first call.
void report (int fd)
{
    const auto index = badCloses.fetch_add (1);
    if (index < keptDescriptors)
        badDescriptors[(size_t) index] = fd;

    char line[160];
    const auto length = std::snprintf (line, sizeof (line),
                                       "close(%d): descriptor was not open; closed by (addr2line -Cfe <program> <offset>):\n", fd);
    if (length > 0)
        (void) ::write (STDERR_FILENO, line, std::min (sizeof (line) - 1, (size_t) length));

    void* frames[48];
    backtrace_symbols_fd (frames, backtrace (frames, 48), STDERR_FILENO);
}
} // namespace

// Takes the place of the C library's close() for the whole process (exported from the
// executable, see CMakeLists.txt); the kernel does the closing as before.
extern "C" int close (int fd)
{
    const auto result = (int) ::syscall (SYS_close, fd);

    // A negative number was never anyone's descriptor; closing it harms no one.
    if (result != 0 && errno == EBADF && fd >= 0)
    {
        const auto savedErrno = errno;
        report (fd);
        errno = savedErrno;
    }

    return result;
}

namespace quorvel::test
{
int CloseAudit::badCloseCount() { return badCloses.load(); }

std::vector<int> CloseAudit::badClosesSince (int first)
{
    std::vector<int> descriptors;
    for (auto index = first; index < badCloseCount() && index < keptDescriptors; ++index)
        descriptors.push_back (badDescriptors[(size_t) index].load());
    return descriptors;
}
} // namespace quorvel::test
