#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "RunningProgram.h"
#include "StandInPeer.h"
#include "TestPeer.h"

#include <functional>
#include <memory>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::RunningProgram;

// How long each wait for a program's output or exit may take.
constexpr auto patience = 10s;

//==============================================================================
struct DescribeCase
{
    const char* name;
    quorvel::test::Bytes message;
    std::string line;
};

class StandInPeerDescribes : public testing::TestWithParam<DescribeCase>
{
};

TEST_P (StandInPeerDescribes, WhatItReceives)
{
    const auto& message = GetParam().message;
    EXPECT_EQ (StandInPeer::describe (message.data(), message.size()), GetParam().line);
}

// Each case's name names its test. The escaping case expects every control byte, including the
// two-byte C1 sequence, written as \xNN, and quotes and backslashes escaped with a backslash,
// while valid UTF-8 passes through as it is.
INSTANTIATE_TEST_SUITE_P (
    Messages, StandInPeerDescribes,
    testing::Values (
        DescribeCase { "Periodic", { 0x05, 0xA0 }, "periodic message" },
        DescribeCase { "OpenProjectRequest", quorvel::test::transportInfoBytes ("/a/Song.prj", 1),
                       "open-project request: path \"/a/Song.prj\" flag 1" },
        DescribeCase { "FlagAsSent", quorvel::test::transportInfoBytes ("/a/b", 7), "open-project request: path \"/a/b\" flag 7" },
        DescribeCase { "Utf8PassesThrough", quorvel::test::transportInfoBytes ("/\xc3\x9c" "bung"),
                       "open-project request: path \"/\xc3\x9c" "bung\" flag 1" },
        // A path from the network must not steer the terminal it is printed on.
        DescribeCase { "ControlCharactersEscaped", quorvel::test::transportInfoBytes ("/x\x1b[2J\x07\n\xc2\x9b" "y\"\\"),
                       "open-project request: path \"/x\\x1b[2J\\x07\\x0a\\xc2\\x9by\\\"\\\\\" flag 1" },
        DescribeCase { "Unknown", { 0x01, 0x02, 0x03 }, "unknown message, 3 bytes: 01 02 03" }),
    [] (const testing::TestParamInfo<DescribeCase>& p) { return std::string (p.param.name); });

//==============================================================================
std::unique_ptr<RunningProgram> startPeerProgram (const std::vector<std::string>& arguments)
{
    return std::make_unique<RunningProgram> (QUORVEL_STANDIN_PEER_PATH, arguments);
}

/** Starts the program on the first 127.0.0.N where it can bind, as the test peer does. */
std::unique_ptr<RunningProgram> startPeerProgramOnFreeAddress (std::vector<std::string> arguments, std::string& address)
{
    for (int attempt = 0; attempt < 250; ++attempt)
    {
        address = "127.0.0." + std::to_string (2 + (::getpid() + attempt) % 253);
        auto withAddress = arguments;
        withAddress.insert (withAddress.end(), { "--address", address });
        auto program = startPeerProgram (withAddress);

        // The banner means the program has bound. Only "Address already in use" among its errors
        // moves on to the next address; any other failure records a test failure and returns null.
        if (program->waitForOutput ("stand-in peer: receiving on", patience))
            return program;
        if (program->errors().find ("Address already in use") == std::string::npos)
        {
            ADD_FAILURE() << "the stand-in peer did not start: " << program->errors();
            return nullptr;
        }
    }
    ADD_FAILURE() << "no free address for the stand-in peer";
    return nullptr;
}

struct BadInputCase
{
    const char* name;
    // Receives the address the occupant holds, so a case can name an address that is surely taken.
    std::function<std::vector<std::string> (const std::string& takenAddress)> arguments;
    int exitStatus;
    std::string errorMentions; // "{taken}" stands for the address that is in use
};

class StandInPeerProgramRefuses : public testing::TestWithParam<BadInputCase>
{
};

TEST_P (StandInPeerProgramRefuses, WithAClearErrorAndNonZeroExit)
{
    quorvel::test::TestPeer occupant; // holds ports 6512 and 6513 on its address
    auto program = startPeerProgram (GetParam().arguments (occupant.address()));

    // Replaces "{taken}" in the expected text with the occupant's address, for the AddressInUse
    // case.
    auto mention = juce::String (GetParam().errorMentions).replace ("{taken}", occupant.address()).toStdString();

    // In these cases, argument errors exit with 2 and failures to bind exit with 1.
    EXPECT_EQ (program->waitForExit (patience), GetParam().exitStatus);
    EXPECT_NE (program->errors().find (mention), std::string::npos) << program->errors();
}

INSTANTIATE_TEST_SUITE_P (
    BadInput, StandInPeerProgramRefuses,
    testing::Values (
        BadInputCase { "PathOf257Bytes", [] (const std::string&) {
                          // A slash plus 256 bytes makes 257, one more than the link carries.
                          return std::vector<std::string> { "--project", "/" + std::string (256, 'p') };
                      },
                       2, "the project path is 257 bytes long; the link carries at most 256" },
        BadInputCase { "AddressInUse", [] (const std::string& taken) {
                          return std::vector<std::string> { "--address", taken };
                      },
                       1, "cannot bind tcp://{taken}:6512: Address already in use" },
        BadInputCase { "AddressNotOnThisMachine", [] (const std::string&) {
                          // Documentation range: no machine has it, so nothing can be bound there.
                          return std::vector<std::string> { "--address", "192.0.2.1" };
                      },
                       1, "cannot bind tcp://192.0.2.1:6512" },
        BadInputCase { "IntervalNotANumber", [] (const std::string&) {
                          return std::vector<std::string> { "--interval", "soon" };
                      },
                       2, "the interval must be a number of seconds" },
        // The plug-in reads everything before the first "::" as the identifier.
        BadInputCase { "IdentifierWithSeparator", [] (const std::string&) {
                          return std::vector<std::string> { "--id", "studio::mac" };
                      },
                       2, "the identifier must be non-empty and must not contain \"::\"" },
        BadInputCase { "UnknownArgument", [] (const std::string&) {
                          return std::vector<std::string> { "--colour", "red" };
                      },
                       2, "unknown argument \"--colour\"" }),
    [] (const testing::TestParamInfo<BadInputCase>& p) { return std::string (p.param.name); });

//==============================================================================
// The program against the real plug-in processor.
class StandInPeerProgramLinked : public testing::Test
{
protected:
    void link (std::vector<std::string> arguments)
    {
        // An ASSERT in this void helper only leaves link, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well. The program must be receiving before
        // the processor's sockets are awaited and connected to its address.
        program = startPeerProgramOnFreeAddress (std::move (arguments), address);
        ASSERT_NE (program, nullptr);
        ASSERT_TRUE (access.waitForSockets (patience));
        ASSERT_TRUE (access.connectTo (address));
    }

    juce::Label& label() { return editor.currentProjectLabel(); }

    std::string address;
    std::unique_ptr<RunningProgram> program;
    // Declared before access and editor, which are built from it. Members are constructed in this
    // order and destroyed in reverse, so both are gone before the processor is.
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
    quorvel::test::HostedEditor editor { processor };
};

TEST_F (StandInPeerProgramLinked, PublishesItsProjectEveryInterval)
{
    // 256 bytes: the field without a terminating zero byte.
    const auto project = "/projects/" + std::string (242, 'q') + ".prj";
    // "/projects/" (10 bytes) plus 242 q's plus ".prj" (4 bytes) gives exactly 256.
    ASSERT_EQ (project.size(), 256u);
    ASSERT_NO_FATAL_FAILURE (link ({ "--project", project, "--interval", "0.1" }));

    // With a 0.1 s interval, the program's periodic publishing alone should bring the full path
    // into the tooltip.
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return label().getTooltip() == juce::String (project); }, 10000));
    // The label shows only the last path component, while the tooltip holds the whole path.
    EXPECT_EQ (label().getText(), juce::String (std::string (242, 'q') + ".prj"));
}

TEST_F (StandInPeerProgramLinked, PrintsWhatThePlugInSendsAndAnswersARequestWithItsProject)
{
    // An interval of an hour keeps periodic publishing out of the test, so the label can change
    // only through the request.
    ASSERT_NO_FATAL_FAILURE (link ({ "--project", "/peer/Current Song.prj", "--interval", "3600" }));
    {
        // The path the request is to carry, as the program's printed line below expects.
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedProjectPath = "/requested/Song.prj";
    }

    // Only a request makes it publish now; repeat while the fresh link still drops.
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] {
        processor.loadConnectedProject();
        quorvel::test::pumpMessagesFor (20);
        return label().getTooltip() == "/peer/Current Song.prj";
    }, 10000));
    EXPECT_TRUE (program->waitForOutput ("open-project request: path \"/requested/Song.prj\" flag 1\n", patience));

    // A direct timer call makes the plug-in send what the program prints as "periodic message".
    processor.timerCallback();
    EXPECT_TRUE (program->waitForOutput ("periodic message\n", patience));

    EXPECT_EQ (program->stop(), 0);
}
} // namespace
