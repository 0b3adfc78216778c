#pragma once

#include "RunningProgram.h"
#include "SilentNameServer.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::test
{
/** The probe at probePath, seeing the silent server's resolv.conf in a mount namespace of
    its own, and, given a checker, run by it. */
std::unique_ptr<RunningProgram> probeNextTo (const SilentNameServer& nameServer, const std::string& probePath,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& checker = {});

/** What checks the probe's memory beyond the build's own sanitizers: Memcheck, in a plain
    build (glibc's freeing of its own resources at exit trips over its look-ups' pool), and
    nothing in an instrumented one. Memcheck sees every write of glibc's own helper
    threads, the sanitizers none of them. */
std::vector<std::string> memoryChecker();
} // namespace quorvel::test
