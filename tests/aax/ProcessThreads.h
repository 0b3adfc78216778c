#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace quorvel::test
{
/** The ids of this process's threads, as /proc lists them. */
std::set<std::string> threadsOfThisProcess();

/** How many of this process's threads bear the name (as set with pthread_setname_np). */
std::size_t threadsNamed (const std::string& name);
} // namespace quorvel::test
