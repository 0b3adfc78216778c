#pragma once

#include "QuorvelAudioProcessor.h"
#include "TestPeer.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

/**
    The tests' way into the processor's link: its sockets, queue and tasks, and the
    guarded connect and disconnect that destination switching is built on.
*/
class QuorvelLinkTestAccess
{
public:
    explicit QuorvelLinkTestAccess (QuorvelAudioProcessor& p) : processor (p) {}

    bool publisherExists() const;
    bool subscriberExists() const;

    /** Waits until both tasks have created their sockets. */
    bool waitForSockets (std::chrono::milliseconds timeout) const;

    /** Connects both sockets to a peer's ports; false if ZeroMQ refused. */
    bool connectTo (const std::string& address);
    bool disconnectFrom (const std::string& address);

    void enqueue (const quorvel::test::Bytes& message);
    std::size_t queuedMessageCount() const;

    /** While the returned lock is held the send task cannot take a message off the queue. */
    std::unique_lock<std::mutex> holdQueue() const;

    /** Sends on the processor's publisher under its guard, past the queue. */
    void publishDirectly (const quorvel::test::Bytes& message);

    /** The destination the sockets were last switched to. Message thread only. */
    const ZeroConfService& destination() const;

    /** The send task holds the queue back until the new destination's subscription
        has arrived, or until subscriptionTimeout() after the connect. */
    bool awaitingSubscription() const;
    static std::chrono::milliseconds subscriptionTimeout();

    /** In place of subscriptionTimeout(), also for a wait already begun. */
    void setSubscriptionTimeout (std::chrono::milliseconds timeout);

    /** How long the receive task waits after a poll that failed before it polls again
        (the shut-down ends that wait), from its next poll on: every poll counted by
        receivePolls() after this has returned waits this long if it fails. */
    void setFailedPollPause (std::chrono::milliseconds pause);

    /** The polls each task has begun so far: the receive task's for messages, the send
        task's for a subscription. Read without the guards, so reading them never cuts a
        poll or a pause short. */
    std::uint64_t receivePolls() const;
    std::uint64_t subscriptionPolls() const;

    bool sendTaskEnded() const;
    bool receiveTaskEnded() const;

    /** The destructor has asked both tasks to stop. May be asked from another thread
        while the destructor waits for a task. */
    bool shutDownBegun() const;

    /** What the receive task does with a message it has received. */
    void handleIncoming (const quorvel::test::Bytes& message);

    /** Shuts the processor's ZeroMQ context down: from here on every call on its
        sockets fails with ETERM, as when the library gives up under the link. */
    void shutDownContext();

private:
    QuorvelAudioProcessor& processor;
};

namespace quorvel::test
{
/** Replaces the processor's discovery manager with one that never browses, so that the
    test alone fills its list: peers announced by tests running next to this one then
    cannot move the processor's link. */
void detachDiscovery (QuorvelAudioProcessor& processor);

/** Connects the processor to the peer and waits until what the processor publishes
    reaches the peer (a fresh connection drops messages until the peer's subscription
    has arrived); then forgets what the peer received so far. */
bool linkProcessorToPeer (QuorvelAudioProcessor& processor, TestPeer& peer,
                          std::chrono::milliseconds timeout = std::chrono::seconds (10));
} // namespace quorvel::test
