#include "TwoHostsTest.h"

#include "RealWorldChecks.h"
#include "RunningProgram.h"
#include "SavedState.h"

#include <chrono>
#include <cstdlib>

namespace quorvel::test
{
void TwoHostsTest::SetUp()
{
    if (environment ("QUORVEL_PEER_HOST_RUN").empty())
        GTEST_SKIP() << "needs the two hosts of scripts/with-two-hosts.sh";
}

void TwoHostsTest::TearDown()
{
    // The window goes before its processor, as in a host.
    editor.reset();
    processor.reset();
}

std::unique_ptr<AnnouncedPeer> TwoHostsTest::startPeer (const std::string& project, const std::string& address)
{
    // An empty address falls back to peerBindAddress, which a case may clear before starting.
    auto started = std::make_unique<AnnouncedPeer> (AnnouncedPeer::Options {
        address.empty() ? peerBindAddress : address, peerIdentifier, peerName, project, "0.5", environment ("QUORVEL_PEER_HOST_RUN") });
    EXPECT_TRUE (started->isAnnounced()) << started->output();
    return started;
}

void TwoHostsTest::startLinkedSession (std::unique_ptr<QuorvelAudioProcessor> processorToUse)
{
    processor = std::move (processorToUse);
    editor = std::make_unique<HostedEditor> (*processor);
    restoreState (*processor, peerIdentifier, peerName, fromUTF8 (savedProject));

    peer = startPeer (peersProject);
    // The peer's open request for the saved project must come before the window can show what the
    // peer has open.
    ASSERT_TRUE (peer->pumpUntilPrinted (openRequestLine (savedProject), patienceMs)) << peer->output();
    ASSERT_TRUE (pumpUntilCurrentProjectIs (*editor, peersProject));
}

int TwoHostsTest::runOnPeerHost (const std::vector<std::string>& command)
{
    RunningProgram program (environment ("QUORVEL_PEER_HOST_RUN"), command);
    const auto status = program.waitForExit (std::chrono::seconds (10));
    EXPECT_TRUE (status.has_value() && *status == 0) << "on the peer's host: " << command.front() << "\n"
                                                     << program.output() << program.errors();
    // A program still running after ten seconds yields -1.
    return status.value_or (-1);
}

std::string TwoHostsTest::environment (const char* name)
{
    const auto* value = std::getenv (name);
    // An unset variable reads as empty, which is what SetUp skips on.
    return value != nullptr ? value : "";
}
} // namespace quorvel::test
