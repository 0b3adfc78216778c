#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <malloc.h>

#include <cstddef>
#include <string>
#include <thread>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QUORVEL_SANITIZED_HEAP 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUORVEL_SANITIZED_HEAP 1
#endif

#if QUORVEL_SANITIZED_HEAP
 #include <sanitizer/allocator_interface.h>
#endif

// A peer that publishes transport information as fast as it can while the plug-in window
// is open, and a message thread that is busy elsewhere meanwhile, as a host's often is.

namespace
{
using quorvel::test::HostedEditor;
using quorvel::test::TestPeer;

constexpr int patienceMs = 10000;

// Heap in use, without what the allocator keeps back for itself (AddressSanitizer holds
// freed blocks in quarantine).
std::size_t heapInUse()
{
#if QUORVEL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A processor linked to the peer, with its window open.
class TransportFlood : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (quorvel::test::linkUntilShown (access, peer, label));
    }

    TestPeer peer;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
    HostedEditor editor { processor };
    juce::Label& label = editor.currentProjectLabel();
};

TEST_F (TransportFlood, WhileTheMessageThreadIsBusyOnlyTheLatestPathWaitsAndIsShownAtOnce)
{

    // Each message posted to the message thread on its own would hold its path and a
    // function until the message thread came round: several hundred bytes a message.
    constexpr int messages = 200000;
    const auto heapBefore = heapInUse();

    // This thread is the message thread; it dispatches nothing while the peer floods.
    std::thread flood ([&] {
        for (int i = 0; i < messages; ++i)
            peer.publishTransportInfo ("/flood/" + std::to_string (i) + ".prj");
    });
    flood.join();
    // Whatever the subscriber still holds reaches the handler meanwhile.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    const auto grown = static_cast<double> (heapInUse()) - static_cast<double> (heapBefore);
    EXPECT_LT (grown, 4.0 * 1024 * 1024) << "heap grew by " << grown << " bytes over " << messages << " messages";

    // Once the message thread dispatches again, it is not held up by a backlog.
    ASSERT_TRUE (quorvel::test::publishUntilShown (peer, label, "/flood/last.prj", patienceMs));
    EXPECT_EQ (label.getText(), "last.prj");
}

TEST_F (TransportFlood, PathsShownWhileTheMessageThreadRunsEndWithTheLastOne)
{
    std::atomic<bool> done { false };
    std::thread flood ([&] {
        for (int i = 0; i < 20000; ++i)
            peer.publishTransportInfo ("/running/" + std::to_string (i) + ".prj");
        done = true;
    });

    // Every path the label shows on the way is one the peer sent, text and tooltip alike.
    while (! done)
    {
        quorvel::test::pumpMessagesFor (5);
        const auto tooltip = label.getTooltip();
        ASSERT_TRUE (tooltip == "/link/ready" || tooltip.startsWith ("/running/")) << tooltip;
        ASSERT_EQ (label.getText(), juce::File (tooltip).getFileName());
    }
    flood.join();

    ASSERT_TRUE (quorvel::test::publishUntilShown (peer, label, "/running/last.prj", patienceMs));
    EXPECT_EQ (label.getText(), "last.prj");
}
} // namespace
