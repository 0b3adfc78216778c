#pragma once

#include "MessagePump.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace quorvel::test
{
/** Has the peer publish the path every 10 ms, dispatching the message thread in
    between, until the label's tooltip shows it: a fresh link drops what the peer
    publishes until the plug-in's subscription has reached the peer. Call on the
    message thread. */
inline bool publishUntilShown (TestPeer& peer, juce::Label& label, const std::string& path,
                               int timeoutMilliseconds = 10000)
{
    auto lastPublished = std::chrono::steady_clock::time_point {};

    return pumpMessagesUntil ([&] {
        if (label.getTooltip() == juce::String::fromUTF8 (path.c_str()))
            return true;

        const auto now = std::chrono::steady_clock::now();
        if (now - lastPublished >= std::chrono::milliseconds (10))
        {
            peer.publishTransportInfo (path);
            lastPublished = now;
        }
        return false;
    }, timeoutMilliseconds);
}

/** Links the processor's sockets to the peer and waits until what the peer publishes
    shows in the label; then lets the copies still on their way land, so that what the
    test publishes next is what the label shows next. Call on the message thread. */
inline bool linkUntilShown (QuorvelLinkTestAccess& access, TestPeer& peer, juce::Label& label)
{
    if (! access.waitForSockets (std::chrono::seconds (10)) || ! access.connectTo (peer.address())
        || ! publishUntilShown (peer, label, "/link/ready"))
        return false;

    pumpMessagesFor (50);
    return true;
}
} // namespace quorvel::test
