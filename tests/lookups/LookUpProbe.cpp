#include "HostNameResolver.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Long enough for the look-up to be well under way.
constexpr auto intoTheLookUp = 300ms;

void report (bool answered) { std::cout << (answered ? "leaving, answered" : "leaving, the look-up under way") << std::endl; }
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
    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " HOST-NAME [SECONDS]\n";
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
