#pragma once

#include "MessagePump.h"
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
} // namespace quorvel::test
