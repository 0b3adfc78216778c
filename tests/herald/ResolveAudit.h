#pragma once

#include <string>
#include <vector>

namespace herald_tests
{
/**
    Watches the resolutions that the process begins and ends through the system's DNS-SD
    library: ResolveAudit.cpp defines DNSServiceResolve() and DNSServiceRefDeallocate()
    in the executable, where they take the place of the library's for the code linked
    into it, note each call and hand it on to the library's own.
*/
class ResolveAudit
{
public:
    /** Resolutions begun for the instance so far, whether the library took them or not. */
    static int begunFor (const std::string& instance);

    /** The instances whose resolutions have begun, in order, one entry per resolution. */
    static std::vector<std::string> begun();

    /** Resolutions begun with this context, that is by the back end at that address. */
    static int begunBy (const void* context);

    /** The interface index through which each resolution of the instance asked, in order. */
    static std::vector<unsigned> interfacesFor (const std::string& instance);

    /** Resolution references that the library gave and that are not released yet. */
    static int openNow();

    /** The most that were open at once since the last restartHighWaterMark(). */
    static int mostOpenAtOnce();
    static void restartHighWaterMark();
};
} // namespace herald_tests
