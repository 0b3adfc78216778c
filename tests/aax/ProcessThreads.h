#pragma once

#include <set>
#include <string>

namespace quorvel::test
{
/** The ids of this process's threads, as /proc lists them. */
std::set<std::string> threadsOfThisProcess();
} // namespace quorvel::test
