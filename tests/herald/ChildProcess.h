#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace herald_tests
{
/**
    A program run beside a test, such as avahi-publish or avahi-browse, with its standard
    output and error gathered in one pipe. Every wait is bounded; the destructor stops the
    process by its PID if it still runs.
*/
class ChildProcess
{
public:
    explicit ChildProcess (const std::vector<std::string>& arguments);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Reads output until it holds text; false when the time is up or the process ended first. */
    bool waitForOutput (const std::string& text, int timeoutMs);

    /** Reads output until the process ends; false (and the process stopped) when the time is up. */
    bool waitForExit (int timeoutMs);

    /** SIGTERM, then SIGKILL if it has not ended within a few seconds. */
    void stop();

    const std::string& output() const { return gathered; }
    pid_t pid() const { return child; }

private:
    bool readFor (int timeoutMs);
    bool reap (int timeoutMs);

    pid_t child = -1;
    int pipeEnd = -1;
    std::string gathered;
};

/** Runs a program to its end (or stops it after timeoutMs) and gives its output. */
std::string runToEnd (const std::vector<std::string>& arguments, int timeoutMs);
}
