#pragma once

#include <juce_core/juce_core.h>

/**
    One destination: a peer that announces the link's DNS-SD service. A plain value;
    whoever keeps one keeps a copy.
*/
struct ZeroConfService
{
    /** The peer's identifier: the instance name before its first "::" (all of it when
        there is none). It stays the same across the peer's runs, so it is what is saved. */
    juce::String uuid;

    /** The peer's display name: the instance name after its first "::". */
    juce::String name;

    /** The peer's "herald_port" entry; informative only, the link uses fixed ports. */
    int port = 0;

    /** The host target that DNS-SD resolved, without its trailing dot. */
    juce::String hostName;

    /** hostName's IPv4 address in dotted-decimal form; empty when it did not resolve. */
    juce::String ipAddress;

    /** The peer runs on this machine: ipAddress is one of its interface addresses. */
    bool isLocal = false;
};
