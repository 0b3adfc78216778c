/*
 * Runs a program in a forked child whose standard output and error both go into one pipe, which
 * the parent reads into `gathered`. Each wait reads in slices of at most 100 ms until the text
 * appears, the pipe reaches end of file or the deadline passes. End of file leads to reaping the
 * child with waitpid. A missed deadline in waitForExit stops it with SIGTERM, then SIGKILL. The
 * destructor stops any child not yet reaped and closes the read end.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace herald_tests
{
namespace
{
using Clock = std::chrono::steady_clock;

// Clamped at zero once the deadline has passed, so poll is never given a negative timeout, which
// would make it wait without limit.
int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? static_cast<int> (left) : 0;
}
}

ChildProcess::ChildProcess (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    int ends[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program; the copies dup2 makes on
    // descriptors 1 and 2 lack the flag, so they survive execvp.
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        throw std::runtime_error ("pipe failed");

    child = ::fork();
    if (child < 0)
        throw std::runtime_error ("fork failed");

    if (child == 0)
    {
        ::dup2 (ends[1], STDOUT_FILENO);
        ::dup2 (ends[1], STDERR_FILENO);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (ends[1]);
    // With the parent's write end closed, read returns 0 once the child and everything it started
    // have closed theirs.
    pipeEnd = ends[0];
}

ChildProcess::~ChildProcess()
{
    stop();
    if (pipeEnd >= 0)
        ::close (pipeEnd);
}

bool ChildProcess::readFor (int timeoutMs)
{
    pollfd wanted { pipeEnd, POLLIN, 0 };
    // A timeout or a poll error both return true, meaning nothing ended and the caller may keep
    // waiting.
    if (::poll (&wanted, 1, timeoutMs) <= 0)
        return true;

    char buffer[4096];
    const auto n = ::read (pipeEnd, buffer, sizeof (buffer));
    // Zero is end of file; false tells both waits that the output has ended.
    if (n <= 0)
        return false;

    gathered.append (buffer, static_cast<size_t> (n));
    return true;
}

bool ChildProcess::waitForOutput (const std::string& text, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (gathered.find (text) == std::string::npos)
        if (Clock::now() >= deadline || ! readFor (std::min (100, millisecondsUntil (deadline))))
            return gathered.find (text) != std::string::npos;

    return true;
}

bool ChildProcess::waitForExit (int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    // Once the pipe closes, reap is given the time left plus one second, since the pipe can close
    // slightly before the process exits.
    while (Clock::now() < deadline)
        if (! readFor (std::min (100, millisecondsUntil (deadline))))
            return reap (millisecondsUntil (deadline) + 1000);

    stop();
    return false;
}

bool ChildProcess::reap (int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        int status = 0;
        // WNOHANG lets the loop check its deadline; setting child to -1 makes a later stop return
        // at once.
        if (::waitpid (child, &status, WNOHANG) == child)
        {
            child = -1;
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

void ChildProcess::stop()
{
    if (child <= 0)
        return;

    ::kill (child, SIGTERM);
    if (! reap (5000))
    {
        ::kill (child, SIGKILL);
        reap (5000);
    }
}

std::string runToEnd (const std::vector<std::string>& arguments, int timeoutMs)
{
    ChildProcess process (arguments);
    // Whether it ended in time or was stopped, the output gathered so far is returned.
    process.waitForExit (timeoutMs);
    return process.output();
}
}
