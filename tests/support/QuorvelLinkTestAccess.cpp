/*
 * Reaches into the processor's link for the tests, taking the same guards its tasks take:
 * publisherMutex for the publisher, the subscription wait and its time-out; subscriberMutex for
 * the subscriber and its poll pause; queueMutex for the message queue. The poll counters and stop
 * flags are read without guards. linkProcessorToPeer combines waitForSockets and connectTo, then
 * drives the processor's timer by hand until the peer has received something.
 */
#include "QuorvelLinkTestAccess.h"

#include "Eventually.h"
#include "herald/Herald.h"

#include <thread>

namespace
{
bool isReady (const std::future<void>& task)
{
    // A future that holds no task (valid() false) counts as not ended; wait_for with zero time
    // checks without blocking.
    return task.valid() && task.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
}
} // namespace

bool QuorvelLinkTestAccess::publisherExists() const
{
    const auto lock = processor.publisherMutex.takeInTurn();
    return processor.publisher != nullptr;
}

bool QuorvelLinkTestAccess::subscriberExists() const
{
    const auto lock = processor.subscriberMutex.takeInTurn();
    return processor.subscriber != nullptr;
}

bool QuorvelLinkTestAccess::waitForSockets (std::chrono::milliseconds timeout) const
{
    return quorvel::test::eventually ([this] { return publisherExists() && subscriberExists(); }, timeout);
}

bool QuorvelLinkTestAccess::connectTo (const std::string& address)
{
    // Short-circuits: when the publisher's connect fails, the subscriber is not connected at all.
    return processor.connectPublisher (address) && processor.connectSubscriber (address);
}

bool QuorvelLinkTestAccess::disconnectFrom (const std::string& address)
{
    // Both disconnects run before either result is looked at, so a failure on the publisher still
    // leaves the subscriber disconnected.
    const auto publisherDone = processor.disconnectPublisher (address);
    const auto subscriberDone = processor.disconnectSubscriber (address);
    return publisherDone && subscriberDone;
}

void QuorvelLinkTestAccess::enqueue (const quorvel::test::Bytes& message)
{
    processor.enqueueMessage (std::make_shared<QuorvelAudioProcessor::ZMQSequentialMsg> (message));
}

std::size_t QuorvelLinkTestAccess::queuedMessageCount() const
{
    const std::lock_guard<std::mutex> lock (processor.queueMutex);
    return processor.messageQueue.size();
}

std::unique_lock<std::mutex> QuorvelLinkTestAccess::holdQueue() const
{
    // The lock is returned already taken; the queue stays held until the caller releases it or it
    // goes out of scope.
    return std::unique_lock<std::mutex> (processor.queueMutex);
}

void QuorvelLinkTestAccess::publishDirectly (const quorvel::test::Bytes& message)
{
    const auto lock = processor.publisherMutex.takeInTurn();
    // Does nothing while the publisher has not been made; the send's result is thrown away.
    if (processor.publisher != nullptr)
        (void) processor.publisher->send (zmq::const_buffer (message.data(), message.size()), zmq::send_flags::none);
}

const ZeroConfService& QuorvelLinkTestAccess::destination() const
{
    return processor.destinationService;
}

bool QuorvelLinkTestAccess::awaitingSubscription() const
{
    const auto lock = processor.publisherMutex.takeInTurn();
    return processor.awaitingSubscription;
}

std::chrono::milliseconds QuorvelLinkTestAccess::subscriptionTimeout()
{
    return QuorvelAudioProcessor::defaultSubscriptionTimeout;
}

void QuorvelLinkTestAccess::setSubscriptionTimeout (std::chrono::milliseconds timeout)
{
    const auto lock = processor.publisherMutex.takeInTurn();
    processor.subscriptionTimeout = timeout;
}

void QuorvelLinkTestAccess::setFailedPollPause (std::chrono::milliseconds pause)
{
    const auto lock = processor.subscriberMutex.takeInTurn();
    processor.failedPollPause = pause;
}

std::uint64_t QuorvelLinkTestAccess::receivePolls() const
{
    return processor.receivePolls.load (std::memory_order_relaxed);
}

std::uint64_t QuorvelLinkTestAccess::subscriptionPolls() const
{
    return processor.subscriptionPolls.load (std::memory_order_relaxed);
}

bool QuorvelLinkTestAccess::sendTaskEnded() const
{
    return isReady (processor.sendTask);
}

bool QuorvelLinkTestAccess::receiveTaskEnded() const
{
    return isReady (processor.receiveTask);
}

bool QuorvelLinkTestAccess::shutDownBegun() const
{
    return processor.stopReceiving && processor.stopSending;
}

void QuorvelLinkTestAccess::handleIncoming (const quorvel::test::Bytes& message)
{
    // cppzmq's message_t built from data and size copies the bytes, so message need not outlive
    // the call.
    zmq::message_t zmqMessage (message.data(), message.size());
    processor.handleQuorvelTransportInfo (zmqMessage);
}

void QuorvelLinkTestAccess::shutDownContext()
{
    processor.zmqContext->shutdown();
}

namespace quorvel::test
{
void detachDiscovery (QuorvelAudioProcessor& processor)
{
    // The test back end finds only what this process announces, and a manager that
    // was never started does not even look.
    processor.zeroConfManager = std::make_unique<ZeroConfManager> (herald::TEST_DRIVER);
}

bool linkProcessorToPeer (QuorvelAudioProcessor& processor, TestPeer& peer, std::chrono::milliseconds timeout)
{
    QuorvelLinkTestAccess access (processor);

    if (! access.waitForSockets (timeout) || ! access.connectTo (peer.address()))
        return false;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each 10 ms in which the peer has still received nothing, timerCallback is called on this
    // thread; the deadline starts only after the sockets were connected, so the whole call can
    // take about twice timeout.
    while (! peer.waitForMessageCount (1, std::chrono::milliseconds (10)))
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        processor.timerCallback();
    }

    // Let periodic messages still on their way land before the record is cleared.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    peer.clearReceived();
    return true;
}
} // namespace quorvel::test
