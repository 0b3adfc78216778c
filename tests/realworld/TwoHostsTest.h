#pragma once

#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "HostedEditor.h"
#include "QuorvelAudioProcessor.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::test
{
/**
    Fixture for the tests that scripts/with-two-hosts.sh runs on the plug-in's host: the
    stand-in peer runs on the other host, behind a veth pair, announced through that
    host's own avahi-daemon. Outside that script the tests are skipped.
*/
class TwoHostsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The stand-in peer on the peer's host, bound to peerBindAddress (or to the address
        given, one the host has been given since). */
    std::unique_ptr<AnnouncedPeer> startPeer (const std::string& project, const std::string& address = {});

    /** A reopened document: the processor, with its window open, restores a state that
        names the peer and savedProject; then the peer starts with peersProject open.
        Returns once the peer has been asked for savedProject and the window shows
        peersProject. */
    void startLinkedSession (std::unique_ptr<QuorvelAudioProcessor> processorToUse = std::make_unique<QuorvelAudioProcessor>());

    /** Runs a command on the peer's host to its end; its exit status (-1 if it did not
        end in time). */
    static int runOnPeerHost (const std::vector<std::string>& command);

    static std::string environment (const char* name);

    const std::string peerAddress = environment ("QUORVEL_PEER_HOST_ADDRESS");
    const std::string peerHostName = environment ("QUORVEL_PEER_HOST_NAME");
    const std::string pluginHostAddress = environment ("QUORVEL_PLUGIN_HOST_ADDRESS");
    // Another address on the same network, for a peer's host that moves.
    const std::string movedPeerAddress = "10.213.0.3";

    /** Where the peer binds its ports: its host's address, or empty for the stand-in
        peer's own default. */
    std::string peerBindAddress = peerAddress;

    // The peer's identifier stays the same across its runs, as the companion
    // application's does.
    const std::string peerIdentifier = "studio-b-7f3c";
    const std::string peerName = "Studio B";
    const std::string savedProject = "/Volumes/Sessions/Night Take \xc3\xa9t\xc3\xa9.vtp";
    const std::string peersProject = "/Volumes/Sessions/Mixdown.vtp";

    std::unique_ptr<QuorvelAudioProcessor> processor;
    std::unique_ptr<HostedEditor> editor;
    std::unique_ptr<AnnouncedPeer> peer;
};
} // namespace quorvel::test
