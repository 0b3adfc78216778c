#pragma once

#include "MessagePump.h"
#include "TestPeer.h"
#include "ZeroConfService.h"

#include <set>
#include <string>

namespace quorvel::test
{
/** A discovered record for a peer on loopback, as the discovery manager would make it. */
ZeroConfService serviceAt (const std::string& address, const juce::String& uuid, const juce::String& name,
                           bool isLocal = false);

inline ZeroConfService serviceOf (const TestPeer& peer, const juce::String& uuid, const juce::String& name,
                                  bool isLocal = false)
{
    return serviceAt (peer.address(), uuid, name, isLocal);
}

/** An address on loopback that no test binds: nothing listens there. */
std::string addressWithNoListener();

/** The local ports of the established TCP connections that this process opened to
    address:port. Each connection that a socket makes to a peer is one entry; a
    disconnect closes it, and a reconnect makes a new one from another local port. */
std::set<int> connectionsTo (const std::string& address, int port);

/** Both link ports of the peer have a connection from this process. */
bool linkedTo (const TestPeer& peer);

/** Neither link port of the peer has a connection from this process. */
bool unlinkedFrom (const TestPeer& peer);

/** The transport-information message that asks the peer to open this project. */
Bytes requestFor (const std::string& path);

/** How many open-project requests for the path the peer has received. */
std::size_t requestsReceived (const TestPeer& peer, const std::string& path);

/** Dispatches the message thread (where posted project loads run) until the peer has
    received the request for the path. */
bool requestArrives (const TestPeer& peer, const std::string& path, int timeoutMilliseconds = 10000);
} // namespace quorvel::test
