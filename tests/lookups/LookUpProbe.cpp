#include "HostNameResolver.h"

#include <chrono>
#include <iostream>
#include <thread>

// Asks the process-wide resolver for the name given, waits until the look-up is well
// under way and returns from main: the resolver goes with the process's static objects.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " HOST-NAME\n";
        return 2;
    }

    auto& resolver = HostNameResolver::shared();
    resolver.addressOf (argv[1], false, nullptr);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const bool answered = resolver.addressOf (argv[1], false, nullptr).known;
    std::cout << (answered ? "leaving, answered" : "leaving, the look-up under way") << std::endl;
    return 0;
}
