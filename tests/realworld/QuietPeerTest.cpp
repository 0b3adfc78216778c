#include <gtest/gtest.h>

#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RealWorldChecks.h"
#include "TestPeer.h"

#include <algorithm>
#include <iostream>

namespace
{
using namespace quorvel::test;

// A peer that publishes seldom leaves the receive task in full polls. A switch takes the
// subscriber's guard twice, and each time waits at most for the poll in progress, however
// eagerly the task takes its guard back after every poll.
TEST (QuietPeer, ASwitchWaitsNoLongerThanThePollsInProgress)
{
    TestPeer peer;
    QuorvelAudioProcessor processor;
    ASSERT_TRUE (QuorvelLinkTestAccess (processor).waitForSockets (std::chrono::seconds (5)));

    ZeroConfService service;
    service.uuid = "quiet-peer";
    service.name = "Quiet Peer";
    service.ipAddress = peer.address();

    long long longest = 0;
    for (int i = 0; i < 15; ++i)
    {
        const auto started = Clock::now();
        processor.setDestinationService (service);
        longest = std::max (longest, millisecondsSince (started));
        // Switches at every moment of the task's poll.
        pumpMessagesFor (50 + (i * 67) % 450);
    }

    std::cout << "longest switch to a quiet peer: " << longest << " ms\n";
    EXPECT_LT (longest, 1250) << "two polls of 500 ms and a little";
}
} // namespace
