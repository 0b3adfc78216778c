/*
 * Lists this process's threads through Linux's /proc/self/task, one entry per thread. The ids are
 * the entry names, and the names come from each thread's comm file, compared exactly.
 */
#include "ProcessThreads.h"

#include <filesystem>
#include <fstream>

namespace quorvel::test
{
std::set<std::string> threadsOfThisProcess()
{
    std::set<std::string> threads;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        threads.insert (entry.path().filename().string());

    return threads;
}

std::size_t threadsNamed (const std::string& name)
{
    std::size_t named = 0;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string threadName;
        // getline drops the newline that comm ends with, so the comparison is exact.
        std::getline (std::ifstream (entry.path() / "comm"), threadName);
        named += threadName == name ? 1 : 0;
    }

    return named;
}
} // namespace quorvel::test
