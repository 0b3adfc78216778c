/*
 * Runs a look-up probe under unshare in a private mount namespace, where a shell first binds the
 * silent server's resolv.conf over /etc/resolv.conf and then execs the checker, if any, with the
 * probe and its arguments.
 */
#include "ProbeNextTo.h"

namespace quorvel::test
{
std::unique_ptr<RunningProgram> probeNextTo (const SilentNameServer& nameServer, const std::string& probePath,
                                             const std::vector<std::string>& arguments, const std::vector<std::string>& checker)
{
    // The script takes the configuration path as $1 and shifts it off; whatever follows ("$@") is
    // the checker, then the probe and its arguments. The extra "sh" fills $0.
    std::vector<std::string> command { "--mount", "--propagation", "private", "sh", "-c",
                                       "conf=$1; shift; mount --bind \"$conf\" /etc/resolv.conf && exec \"$@\"", "sh",
                                       nameServer.resolverConfiguration() };
    command.insert (command.end(), checker.begin(), checker.end());
    command.push_back (probePath);
    command.insert (command.end(), arguments.begin(), arguments.end());
    return std::make_unique<RunningProgram> ("unshare", command);
}

std::vector<std::string> memoryChecker()
{
#ifdef QUORVEL_VALGRIND_PATH
    return { QUORVEL_VALGRIND_PATH, "-q", "--error-exitcode=97", "--run-libc-freeres=no" };
#else
    return {};
#endif
}
} // namespace quorvel::test
