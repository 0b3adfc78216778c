#include "AnnouncedPeer.h"

#include "MessagePump.h"

#include <csignal>

namespace quorvel::test
{
namespace
{
constexpr auto announcementPatience = std::chrono::seconds (15);

std::vector<std::string> commandFor (const AnnouncedPeer::Options& options)
{
    std::vector<std::string> command;
    if (! options.launcher.empty())
        command.push_back (options.launcher);

    // The launcher, when given, comes first and gets the peer path and its flags as its own
    // arguments.
    command.push_back (QUORVEL_STANDIN_PEER_PATH);
    if (! options.address.empty())
        command.insert (command.end(), { "--address", options.address });

    command.insert (command.end(), { "--id", options.identifier, "--name", options.name, "--project", options.project,
                                     "--interval", options.interval });
    return command;
}
} // namespace

AnnouncedPeer::AnnouncedPeer (const Options& options)
{
    const auto command = commandFor (options);
    // The command is never empty, since the peer path is always pushed; its front is the program.
    program = std::make_unique<RunningProgram> (command.front(), std::vector<std::string> (command.begin() + 1, command.end()));

    // False when the line does not appear within 15 s; the time is taken either way.
    announced = program->waitForOutput ("announced " + options.identifier + "::" + options.name, announcementPatience);
    announcementTime = std::chrono::steady_clock::now();
}

bool AnnouncedPeer::pumpUntilPrinted (const std::string& text, int timeoutMs, std::size_t from)
{
    return pumpMessagesUntil ([&]
                              {
                                  program->readWritten();
                                  return program->output().find (text, from) != std::string::npos;
                              },
                              timeoutMs);
}

std::size_t AnnouncedPeer::outputMark()
{
    program->readWritten();
    return program->output().size();
}

std::size_t AnnouncedPeer::countPrinted (const std::string& text, std::size_t from)
{
    (void) outputMark();

    std::size_t count = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts twice.
    for (auto at = program->output().find (text, from); at != std::string::npos; at = program->output().find (text, at + 1))
        ++count;
    return count;
}

void AnnouncedPeer::crash()
{
    program->sendSignal (SIGKILL);
    (void) program->waitForExit (std::chrono::seconds (5));
}

std::string openRequestLine (const std::string& path)
{
    return "open-project request: path \"" + path + "\" flag 1";
}
} // namespace quorvel::test
