// quorvel_standin_peer: the other end of the plug-in's link, for tests, demos and
// development without the companion application.

#include "LinkMessages.h"
#include "StandInPeer.h"
#include "herald/dnssd/Herald.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace
{
// Prefixes every error line on standard error.
constexpr const char* programName = "quorvel_standin_peer";

constexpr const char* usage =
    "usage: quorvel_standin_peer [--address ADDRESS] [--project PATH] [--interval SECONDS]\n"
    "                            [--id IDENTIFIER [--name NAME]]\n"
    "  --address   address to bind ports 6512 and 6513 on (* for every address); default\n"
    "              127.0.0.1, or * with --id, since the announcement names this machine's\n"
    "              host name, which the plug-in resolves to the machine's network address\n"
    "  --project   path of the project to publish as open (UTF-8, at most 256 bytes)\n"
    "  --interval  seconds between publications of the project (default 3)\n"
    "  --id        announce the peer by DNS-SD as IDENTIFIER::NAME (service _vontrel._udp);\n"
    "              keep the identifier the same across runs: the plug-in saves it\n"
    "  --name      display name in the announcement (default \"Stand-in Peer\")\n";

// The trailing dot makes the service type fully qualified for DNS-SD.
constexpr const char* serviceType = "_vontrel._udp.";

constexpr const char* everyAddress = "*";

// 86400 seconds, the upper bound named in the --interval error message.
constexpr double longestIntervalSeconds = 24.0 * 3600.0;

// Atomic because the signal handler sets it while the peer's run loop reads it.
std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested = true;
}

// Without SA_RESTART, so that the signal also interrupts the peer's poll at once.
void stopOnSignals()
{
    // Value-initialised, so sa_flags is zero and SA_RESTART is not set.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGINT, SIGTERM })
        sigaction (signalNumber, &action, nullptr);
}

// A value is accepted only when stod used all of the text and the result is finite. stod skips
// leading whitespace, so " 3" gives 3, but "3 " and "3s" are rejected. Text with no number or out
// of range makes stod throw, which is caught here; "inf" and "nan" parse but fail isfinite.
std::optional<double> parseSeconds (const std::string& text)
{
    try
    {
        std::size_t used = 0;
        const auto seconds = std::stod (text, &used);
        if (used == text.size() && std::isfinite (seconds))
            return seconds;
    }
    catch (const std::exception&)
    {
    }
    return std::nullopt;
}

struct CommandLine
{
    StandInPeer::Options peer;
    std::string identifier;
    std::string displayName = "Stand-in Peer";
    bool addressGiven = false;
    bool helpAsked = false;
};

/** Reads the options into the command line; returns the reason when they are not usable. */
std::optional<std::string> parse (int argc, char** argv, CommandLine& commandLine)
{
    auto& peer = commandLine.peer;

    // Each option that takes a value maps to a handler that checks the value and stores it,
    // returning the error text or nullopt.
    const std::map<std::string, std::function<std::optional<std::string> (const std::string&)>> valueOptions {
        { "--address", [&] (const std::string& value) -> std::optional<std::string>
          {
              if (value.empty())
                  return "the address is empty";
              peer.address = value;
              commandLine.addressGiven = true;
              return std::nullopt;
          } },
        { "--project", [&] (const std::string& value) -> std::optional<std::string>
          {
              // Measured in bytes of the UTF-8 string, the size of the link's fixed path field.
              if (value.size() > Zundo::kTransportInfoPathSize)
                  return "the project path is " + std::to_string (value.size()) + " bytes long; the link carries at most "
                         + std::to_string (Zundo::kTransportInfoPathSize);
              peer.projectPath = value;
              return std::nullopt;
          } },
        { "--id", [&] (const std::string& value) -> std::optional<std::string>
          {
              // The plug-in takes everything before the first "::" as the identifier.
              if (value.empty() || value.find ("::") != std::string::npos)
                  return "the identifier must be non-empty and must not contain \"::\"";
              commandLine.identifier = value;
              return std::nullopt;
          } },
        { "--name", [&] (const std::string& value) -> std::optional<std::string>
          {
              commandLine.displayName = value;
              return std::nullopt;
          } },
        { "--interval", [&] (const std::string& value) -> std::optional<std::string>
          {
              const auto seconds = parseSeconds (value);
              // For example, "2.5" becomes 2500 ms and "1.25" becomes 1250 ms, while "0.0005" and
              // "90000" are rejected.
              if (! seconds || *seconds < 0.001 || *seconds > longestIntervalSeconds)
                  return "the interval must be a number of seconds from 0.001 to 86400, not \"" + value + "\"";
              peer.publishInterval = std::chrono::milliseconds (std::llround (*seconds * 1000.0));
              return std::nullopt;
          } },
    };

    // A repeated option overrides the earlier one. --help does not stop parsing, so an error
    // anywhere on the line is still reported.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--help" || argument == "-h")
        {
            commandLine.helpAsked = true;
            continue;
        }

        const auto option = valueOptions.find (argument);
        if (option == valueOptions.end())
            return "unknown argument \"" + argument + "\"";
        // The value is always the next argument, taken by ++i even when it begins with "--".
        if (i + 1 >= argc)
            return argument + " needs a value";

        if (auto error = option->second (argv[++i]))
            return error;
    }

    // An announced peer is looked for at whatever its host name resolves to, which on a
    // real machine is not loopback.
    if (! commandLine.identifier.empty() && ! commandLine.addressGiven)
        peer.address = everyAddress;

    return std::nullopt;
}
} // namespace

int main (int argc, char** argv)
{
    CommandLine commandLine;

    // A usage error exits with status 2, even when --help was also given.
    if (const auto error = parse (argc, argv, commandLine))
    {
        std::cerr << programName << ": " << *error << "\n" << usage;
        return 2;
    }

    if (commandLine.helpAsked)
    {
        std::cout << usage;
        return 0;
    }

    // Installed before the peer is built. A signal that arrives during binding or announcing
    // leaves the flag set, so run returns after its first publication.
    stopOnSignals();

    try
    {
        // The constructor binds both ports; a failure comes out as BindError below, with exit
        // status 1.
        StandInPeer peer (commandLine.peer, std::cout);

        // Announced only once both ports are bound, so that a plug-in that finds the
        // peer can link to it at once. Withdrawn when the peer ends.
        std::unique_ptr<herald::dnssd::Herald> announcement;
        // Declared after peer, so the announcement is destroyed first when the block ends.
        if (! commandLine.identifier.empty())
        {
            // parse rejected any identifier that contains "::", so splitting at the first "::"
            // gives the identifier back exactly, even when the display name itself contains "::".
            const auto instance = commandLine.identifier + "::" + commandLine.displayName;
            announcement = std::make_unique<herald::dnssd::Herald> (serviceType);
            // The receive port is also carried, as decimal text, in the herald_port entry.
            announcement->data["herald_port"] = std::to_string (Zundo::kPeerReceivePort);

            const auto result = announcement->announce (static_cast<unsigned short> (Zundo::kPeerReceivePort), instance);
            if (! result)
            {
                std::cerr << programName << ": cannot announce \"" << instance << "\": " << result.getString()
                          << " (" << result.code << ")\n";
                return 1;
            }

            std::cout << "announced " << instance << " as " << serviceType << std::endl;
        }

        // Blocks until SIGINT or SIGTERM sets the flag.
        peer.run (stopRequested);
    }
    catch (const StandInPeer::BindError& error)
    {
        std::cerr << programName << ": " << error.what() << "\n";
        return 1;
    }
    catch (const zmq::error_t& error)
    {
        // Covers socket errors from run, such as a poll failure other than an interrupted call.
        std::cerr << programName << ": " << error.what() << "\n";
        return 1;
    }

    return 0;
}
