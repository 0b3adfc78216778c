#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvel::test
{
/**
    A program started by the test, with its standard output and error captured apart.
    A program named without a "/" is looked for on PATH. Stopped by its process id
    (SIGTERM, then SIGKILL) when it goes out of scope.
*/
class RunningProgram
{
public:
    RunningProgram (const std::string& program, const std::vector<std::string>& arguments);
    ~RunningProgram();

    RunningProgram (const RunningProgram&) = delete;
    RunningProgram& operator= (const RunningProgram&) = delete;

    /** Waits until the standard output contains the text; false once the time is up or
        the program has ended without printing it. */
    bool waitForOutput (const std::string& text, std::chrono::milliseconds timeout);

    /** The same for the standard error, where some tools report what they have done. */
    bool waitForErrors (const std::string& text, std::chrono::milliseconds timeout);

    /** The exit status once the program has ended by itself; nothing if it still runs
        when the time is up. A program ended by a signal gives 128 + the signal. */
    std::optional<int> waitForExit (std::chrono::milliseconds timeout);

    /** Takes in what the program has written so far, without waiting. */
    void readWritten();

    /** Sends the program a signal (SIGKILL, for a crash), unless it has ended already. */
    void sendSignal (int signalNumber);

    /** Asks the program to end (SIGTERM) and returns its exit status. */
    std::optional<int> stop (std::chrono::milliseconds timeout = std::chrono::seconds (5));

    const std::string& output() const { return standardOutput; }
    const std::string& errors() const { return standardError; }

private:
    bool waitForText (const std::string& stream, const std::string& text, std::chrono::milliseconds timeout);
    bool readAvailable (std::chrono::milliseconds wait);
    bool reap();

    pid_t pid = -1;
    int outputPipe = -1;
    int errorPipe = -1;
    std::string standardOutput;
    std::string standardError;
    std::optional<int> exitStatus;
};
} // namespace quorvel::test
