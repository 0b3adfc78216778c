#pragma once

namespace quorvel::test
{
/**
    Watches the ".local" look-ups that the process has under way at the avahi-daemon:
    HostLookUpAudit.cpp wraps, at link time, the client library's host-name resolver calls
    made by the code linked into the executable, notes each and hands it on.
*/
class HostLookUpAudit
{
public:
    /** Resolvers made and not yet freed. */
    static int openNow();

    /** The most that were open at once since the last restartHighWaterMark(). */
    static int mostOpenAtOnce();
    static void restartHighWaterMark();
};
} // namespace quorvel::test
