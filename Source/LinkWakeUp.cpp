#include "LinkWakeUp.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
bool makeNonBlockingAndCloseOnExec (int descriptor)
{
    const auto flags = ::fcntl (descriptor, F_GETFL);
    return flags >= 0 && ::fcntl (descriptor, F_SETFL, flags | O_NONBLOCK) == 0
           && ::fcntl (descriptor, F_SETFD, FD_CLOEXEC) == 0;
}
} // namespace

LinkWakeUp::LinkWakeUp() noexcept
{
    int ends[2];
    if (::pipe (ends) != 0)
        return;

    if (! makeNonBlockingAndCloseOnExec (ends[0]) || ! makeNonBlockingAndCloseOnExec (ends[1]))
    {
        ::close (ends[0]);
        ::close (ends[1]);
        return;
    }

    readEnd = ends[0];
    writeEnd = ends[1];
}

LinkWakeUp::~LinkWakeUp()
{
    if (readEnd >= 0)
        ::close (readEnd);
    if (writeEnd >= 0)
        ::close (writeEnd);
}

void LinkWakeUp::raise() noexcept
{
    const char byte = 1;
    if (writeEnd >= 0 && ::write (writeEnd, &byte, 1) != 1)
    {
        // A full pipe is readable already: nothing is lost when this byte does not fit.
    }
}

void LinkWakeUp::clear() noexcept
{
    char bytes[64];
    if (readEnd >= 0)
        while (::read (readEnd, bytes, sizeof (bytes)) > 0) {}
}

void LinkWakeUp::waitFor (std::chrono::milliseconds longest) const noexcept
{
    // Without a pipe this is a plain sleep; a signal may end it early, which costs the
    // caller no more than one more turn.
    pollfd item { readEnd, POLLIN, 0 };
    (void) ::poll (&item, readEnd >= 0 ? 1 : 0, static_cast<int> (longest.count()));
}
