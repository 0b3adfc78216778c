/*
 * Starts a child with posix_spawnp, its standard output and error each sent into its own pipe, and
 * collects what it writes into two strings. reap takes the exit status once, without blocking,
 * then drains the pipes; every wait, signal and stop asks it first, so a reaped program is never
 * signalled. The destructor stops a program still running and kills it if SIGTERM was not enough.
 */
#include "RunningProgram.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::test
{
namespace
{
void makePipe (int fds[2])
{
    // O_CLOEXEC keeps these ends out of the spawned program, apart from the copies dup2 makes as
    // its standard output and error, and out of any program spawned later.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        throw std::runtime_error ("RunningProgram: no pipe");
}
} // namespace

RunningProgram::RunningProgram (const std::string& program, const std::vector<std::string>& arguments)
{
    int outputFds[2], errorFds[2];
    makePipe (outputFds);
    makePipe (errorFds);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errorFds[1], STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    // posix_spawnp looks the program up on PATH; argv's pointers into program and arguments stay
    // good until the call returns.
    const auto result = ::posix_spawnp (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (outputFds[1]);
    ::close (errorFds[1]);

    // With the write ends closed in this process, the read ends hang up once the program has ended
    // instead of waiting on a writer that is this process.
    outputPipe = outputFds[0];
    errorPipe = errorFds[0];

    // The read ends are closed here, since a constructor that throws runs no destructor.
    if (result != 0)
    {
        ::close (outputPipe);
        ::close (errorPipe);
        throw std::runtime_error ("RunningProgram: cannot start " + program);
    }
}

RunningProgram::~RunningProgram()
{
    // stop gives the program 5 seconds after SIGTERM; only then is it killed and waited for
    // without a time limit.
    if (! exitStatus.has_value() && ! stop().has_value())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    ::close (outputPipe);
    ::close (errorPipe);
}

bool RunningProgram::readAvailable (std::chrono::milliseconds wait)
{
    pollfd fds[] = { { outputPipe, POLLIN, 0 }, { errorPipe, POLLIN, 0 } };

    if (::poll (fds, 2, static_cast<int> (wait.count())) <= 0)
        return false;

    auto tookSomething = false;
    char buffer[4096];
    for (auto& fd : fds)
    {
        // POLLHUP is taken too, so the last bytes are read after the program closed its end; a
        // read of 0 there is end of file and adds nothing.
        if ((fd.revents & (POLLIN | POLLHUP)) == 0)
            continue;
        const auto got = ::read (fd.fd, buffer, sizeof (buffer));
        if (got > 0)
        {
            (fd.fd == outputPipe ? standardOutput : standardError).append (buffer, static_cast<std::size_t> (got));
            tookSomething = true;
        }
    }
    return tookSomething;
}

bool RunningProgram::reap()
{
    if (exitStatus.has_value())
        return true;

    int status = 0;
    if (::waitpid (pid, &status, WNOHANG) != pid)
        return false;

    // A program ended by signal 9 gives 137.
    exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    // What the program wrote before it ended is still in the pipes, possibly more than
    // one read takes.
    while (readAvailable (std::chrono::milliseconds (0))) {}
    return true;
}

bool RunningProgram::waitForOutput (const std::string& text, std::chrono::milliseconds timeout)
{
    return waitForText (standardOutput, text, timeout);
}

bool RunningProgram::waitForErrors (const std::string& text, std::chrono::milliseconds timeout)
{
    return waitForText (standardError, text, timeout);
}

bool RunningProgram::waitForText (const std::string& stream, const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // Reads at least once, so that a time-out of 0 takes what has arrived so far.
    for (;;)
    {
        if (stream.find (text) != std::string::npos)
            return true;

        const auto ended = reap();
        const auto readSomething =
            readAvailable (ended ? std::chrono::milliseconds (0) : std::chrono::milliseconds (timeout.count() > 0 ? 10 : 0));

        if (stream.find (text) != std::string::npos)
            return true;
        if ((ended && ! readSomething) || (! ended && std::chrono::steady_clock::now() >= deadline))
            return false;
    }
}

std::optional<int> RunningProgram::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! reap())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Reading while waiting keeps a program that writes more than a pipe holds from blocking
        // before it can end.
        readAvailable (std::chrono::milliseconds (10));
    }
    return exitStatus;
}

void RunningProgram::readWritten()
{
    if (! reap())
        readAvailable (std::chrono::milliseconds (0));
}

void RunningProgram::sendSignal (int signalNumber)
{
    if (! reap())
        ::kill (pid, signalNumber);
}

std::optional<int> RunningProgram::stop (std::chrono::milliseconds timeout)
{
    if (! reap())
        ::kill (pid, SIGTERM);
    return waitForExit (timeout);
}
} // namespace quorvel::test
