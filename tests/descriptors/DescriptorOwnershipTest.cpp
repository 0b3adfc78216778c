#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CloseAudit.h"
#include "HostedEditor.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

// The plug-in lives in a host's process: it must never close a descriptor it does not
// own, since the number may belong to the host or to another plug-in by then. These
// tests fail on any close of a descriptor that was not open, which is how a double close
// shows when nobody took the number in between.

namespace
{
using quorvel::test::CloseAudit;

class DescriptorOwnership : public testing::Test
{
protected:
    void SetUp() override
    {
        // The audit sees a double close in this very process, or the tests prove nothing.
        int ends[2];
        ASSERT_EQ (::pipe (ends), 0);
        ASSERT_EQ (::close (ends[1]), 0);
        ASSERT_EQ (::close (ends[0]), 0);

        const auto before = CloseAudit::badCloseCount();
        std::cerr << "A double close on purpose, to show that the audit sees one:\n";
        errno = 0;
        EXPECT_EQ (::close (ends[0]), -1);
        EXPECT_EQ (errno, EBADF);
        ASSERT_EQ (CloseAudit::badCloseCount(), before + 1) << "close() is not the audit's in this process";

        start = CloseAudit::badCloseCount();
    }

    std::vector<int> badCloses() const { return CloseAudit::badClosesSince (start); }

    static size_t openDescriptors()
    {
        return (size_t) std::distance (std::filesystem::directory_iterator ("/proc/self/fd"),
                                       std::filesystem::directory_iterator {});
    }

    int start = 0;
};

// As in a host: instances made and released with their windows open, the first of them
// bringing up the framework's desktop (which runs a child process) while its link's
// threads open their own descriptors.
TEST_F (DescriptorOwnership, ProcessorsAndEditorsCloseOnlyWhatTheyOpened)
{
    for (int round = 0; round < 3; ++round)
    {
        QuorvelAudioProcessor processor;

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const char* services = std::getenv ("QUORVEL_TEST_SERVICES");
            if (services != nullptr && std::string (services) == "1")
                FAIL() << "no display although the test services are running";
            GTEST_SKIP() << "no display: run under scripts/with-test-services.sh";
        }

        quorvel::test::HostedEditor editor (processor);
        editor.get()->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.get()->setVisible (true);
        EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return editor.get()->isShowing(); }, 5000));
        quorvel::test::pumpMessagesFor (100);
        editor.get()->removeFromDesktop();
    }

    EXPECT_THAT (badCloses(), testing::IsEmpty()) << "closed twice; the closing stacks are on standard error";
}

//==============================================================================
struct ChildCase
{
    const char* name;
    bool readOutput;
};

void PrintTo (const ChildCase& c, std::ostream* os) { *os << c.name; }

class ChildProcessPipe : public DescriptorOwnership, public testing::WithParamInterface<ChildCase>
{
};

// The framework's child process reads its output through a stream made on a pipe; the
// pipe is closed once, by its owner, and not left open either.
TEST_P (ChildProcessPipe, IsClosedExactlyOnce)
{
    const auto openBefore = openDescriptors();
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start ("/bin/echo quorvel", juce::ChildProcess::wantStdOut));
        ASSERT_TRUE (child.waitForProcessToFinish (5000));

        if (GetParam().readOutput)
        {
            EXPECT_EQ (child.readAllProcessOutput().trim(), "quorvel");
        }
    }

    EXPECT_THAT (badCloses(), testing::IsEmpty()) << "closed twice; the closing stack is on standard error";
    EXPECT_EQ (openDescriptors(), openBefore);
}

INSTANTIATE_TEST_SUITE_P (
    DescriptorOwnership, ChildProcessPipe,
    testing::Values (ChildCase { "OutputRead", true }, ChildCase { "OutputNotRead", false }),
    [] (const testing::TestParamInfo<ChildCase>& p) { return std::string (p.param.name); });
} // namespace
