#include <gtest/gtest.h>

#include "RunningProgram.h"

#include <stdexcept>
#include <thread>

// The runner that the tests start their helper programs with (the stand-in peer,
// avahi-publish, avahi-browse): what they read of a program must be what it wrote.

namespace
{
using quorvel::test::RunningProgram;
using namespace std::chrono_literals;

TEST (RunningProgram, FindsAProgramOnThePathAndKeepsItsTwoStreamsApart)
{
    RunningProgram program ("sh", { "-c", "echo out; echo err >&2; exit 3" });

    EXPECT_EQ (program.waitForExit (5s), 3);
    EXPECT_EQ (program.output(), "out\n");
    EXPECT_EQ (program.errors(), "err\n");
}

TEST (RunningProgram, EachWaitLooksAtItsOwnStream)
{
    RunningProgram program ("sh", { "-c", "echo ready >&2; echo done; sleep 10" });

    EXPECT_TRUE (program.waitForErrors ("ready", 5s)) << program.errors();
    EXPECT_TRUE (program.waitForOutput ("done", 5s)) << program.output();
    EXPECT_FALSE (program.waitForOutput ("ready", 0ms));
    EXPECT_FALSE (program.waitForErrors ("done", 0ms));
}

// A program that ends with much of what it wrote still in the pipes (less than they
// hold, so that it ends without anyone reading): all of it is kept.
TEST (RunningProgram, KeepsEverythingWrittenBeforeTheEnd)
{
    constexpr auto size = 60000;
    const auto fill = "head -c " + std::to_string (size) + " /dev/zero | tr '\\0' x";
    RunningProgram program ("sh", { "-c", fill + "; " + fill + " >&2" });
    std::this_thread::sleep_for (500ms);

    ASSERT_EQ (program.waitForExit (10s), 0);
    EXPECT_EQ (program.output().size(), static_cast<std::size_t> (size));
    EXPECT_EQ (program.errors().size(), static_cast<std::size_t> (size));
}

TEST (RunningProgram, AProgramThatIsNotThereIsAnError)
{
    EXPECT_THROW (RunningProgram ("quorvel-no-such-program", {}), std::runtime_error);
}
} // namespace
