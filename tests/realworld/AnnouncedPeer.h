#pragma once

#include "RunningProgram.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test
{
/**
    The stand-in peer as a program of its own that announces itself by DNS-SD, as the
    companion application runs next to the plug-in. Stopped by its PID when it goes.
*/
class AnnouncedPeer
{
public:
    struct Options
    {
        /** Where the peer binds its ports; empty: where the peer binds by default. */
        std::string address;
        std::string identifier;
        std::string name;
        std::string project;
        /** Seconds between the peer's publications of its project. */
        std::string interval = "0.5";
        /** A command that runs the peer elsewhere (on another host); empty: here. */
        std::string launcher;
    };

    /** Starts the peer and waits until its announcement is established. */
    explicit AnnouncedPeer (const Options& options);

    /** Whether the announcement was established; the time when it was. */
    bool isAnnounced() const { return announced; }
    std::chrono::steady_clock::time_point announcedAt() const { return announcementTime; }

    /** Dispatches the message thread until the peer has printed text at or after the
        position from in its output; false when the time is up. */
    bool pumpUntilPrinted (const std::string& text, int timeoutMs, std::size_t from = 0);

    /** The length of what the peer has printed so far, as a position for pumpUntilPrinted. */
    std::size_t outputMark();

    /** How often the peer has printed text, counting from the position from. */
    std::size_t countPrinted (const std::string& text, std::size_t from = 0);

    /** Ends the peer with SIGKILL, as a crash does, and waits until it is gone. */
    void crash();

    const std::string& output() const { return program->output(); }

private:
    std::unique_ptr<RunningProgram> program;
    bool announced = false;
    std::chrono::steady_clock::time_point announcementTime;
};

/** What the peer prints for a request to open the project at path. */
std::string openRequestLine (const std::string& path);
} // namespace quorvel::test
