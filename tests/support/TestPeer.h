#pragma once

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::test
{
using Bytes = std::vector<std::uint8_t>;

/** A transport-information message built here, independently of the plug-in's code. */
Bytes transportInfoBytes (std::string_view path, std::uint8_t flag = 1, std::uint8_t reserved = 0);

/**
    A real peer on loopback: a subscriber bound on <address>:6512 that a thread keeps
    polling and whose messages it records, and a publisher bound on <address>:6513.
    The address is the first 127.0.0.N where both ports could be bound, so tests that
    run side by side never share a peer. Publish from one thread only.
*/
class TestPeer
{
public:
    TestPeer();
    ~TestPeer();

    TestPeer (const TestPeer&) = delete;
    TestPeer& operator= (const TestPeer&) = delete;

    const std::string& address() const { return boundAddress; }

    void publish (const Bytes& message);
    void publishTransportInfo (std::string_view path) { publish (transportInfoBytes (path)); }

    /** Every message received since the start or the last clear, oldest first. */
    std::vector<Bytes> received() const;
    void clearReceived();

    /** Waits for the first received message that matches and returns it. */
    std::optional<Bytes> waitForMessage (const std::function<bool (const Bytes&)>& matches,
                                         std::chrono::milliseconds timeout) const;
    bool waitForMessageCount (std::size_t count, std::chrono::milliseconds timeout) const;

    /** While stalled, the peer takes nothing off its subscriber, like a peer that hangs. */
    void setStalled (bool shouldStall) { stalled = shouldStall; }

private:
    void receiveLoop();

    zmq::context_t context;
    zmq::socket_t subscriber;
    zmq::socket_t publisher;
    std::string boundAddress;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Bytes> messages;

    std::atomic<bool> stalled { false };
    std::atomic<bool> stopping { false };
    std::thread receiver;
};
} // namespace quorvel::test
