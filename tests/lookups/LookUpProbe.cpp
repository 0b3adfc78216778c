#include "HostNameResolver.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Long enough for the look-up to be well under way.
constexpr auto intoTheLookUp = 300ms;

void report (bool answered) { std::cout << (answered ? "leaving, answered" : "leaving, the look-up under way") << std::endl; }

// probe --answers SECONDS HOST-NAME...: a resolver of its own asks for every name at once
// and prints each answer as it comes ("answer NAME ADDRESS-or-none MILLISECONDS"), at most
// for 30 s; then the resolver goes and the process lives on for SECONDS.
int answers (int liveOnSeconds, const std::vector<std::string>& hostNames)
{
    using Clock = std::chrono::steady_clock;

    auto resolver = std::make_unique<HostNameResolver>();
    std::cout << "asking" << std::endl;
    const auto asked = Clock::now();
    std::set<std::string> answered;

    while (answered.size() < hostNames.size() && Clock::now() - asked < 30s)
    {
        for (const auto& hostName : hostNames)
        {
            if (answered.count (hostName) != 0)
                continue;

            const auto answer = resolver->addressOf (hostName, false, nullptr);
            if (! answer.known)
                continue;

            answered.insert (hostName);
            std::cout << "answer " << hostName << ' ' << (answer.address.empty() ? "none" : answer.address) << ' '
                      << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - asked).count() << std::endl;
        }
        std::this_thread::sleep_for (10ms);
    }

    resolver.reset();
    std::this_thread::sleep_for (std::chrono::seconds (liveOnSeconds));
    std::cout << "lived on" << std::endl;
    return 0;
}
} // namespace

// probe HOST-NAME: asks the process-wide resolver for the name, and returns from main
// while the look-up is under way: the resolver goes with the process's static objects,
// as when a host quits.
//
// probe HOST-NAME SECONDS: a resolver of its own goes while the look-up is under way, as
// when the bundle is unloaded, and the process lives on for that long, until whatever the
// look-up left behind has ended.
int main (int argc, char** argv)
{
    if (argc >= 4 && std::string (argv[1]) == "--answers")
        return answers (std::stoi (argv[2]), std::vector<std::string> (argv + 3, argv + argc));

    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " HOST-NAME [SECONDS] | --answers SECONDS HOST-NAME...\n";
        return 2;
    }

    const std::string hostName { argv[1] };

    if (argc == 2)
    {
        auto& resolver = HostNameResolver::shared();
        resolver.addressOf (hostName, false, nullptr);
        std::this_thread::sleep_for (intoTheLookUp);
        report (resolver.addressOf (hostName, false, nullptr).known);
        return 0;
    }

    auto resolver = std::make_unique<HostNameResolver>();
    resolver->addressOf (hostName, false, nullptr);
    std::this_thread::sleep_for (intoTheLookUp);
    report (resolver->addressOf (hostName, false, nullptr).known);
    resolver.reset();

    std::this_thread::sleep_for (std::chrono::seconds (std::stoi (argv[2])));
    std::cout << "lived on" << std::endl;
    return 0;
}
