#include "ProcessThreads.h"

#include <filesystem>

namespace quorvel::test
{
std::set<std::string> threadsOfThisProcess()
{
    std::set<std::string> threads;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        threads.insert (entry.path().filename().string());

    return threads;
}
} // namespace quorvel::test
