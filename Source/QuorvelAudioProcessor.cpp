#include "QuorvelAudioProcessor.h"

#include "LinkMessages.h"
#include "QuorvelAudioProcessorEditor.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace Zundo
{
const juce::String kLocalDestinationName { "QuorvelLocalDestinationName" };
}

QuorvelAudioProcessor::QuorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Make the shared weak-reference block now, on the constructing thread, so that
    // taking a weak reference later (also from the receive task) never creates it
    // concurrently.
    masterReference.getSharedPointer (this);

    // Stored and delegated to before browsing starts: the first poll may already call
    // zeroConfServicesChanged(), which reads the list through zeroConfManager.
    zeroConfManager = std::make_unique<ZeroConfManager> ("_vontrel._udp.");
    zeroConfManager->setDelegate (this);
    zeroConfManager->startBrowsing();

    try
    {
        startLink();
    }
    catch (...)
    {
        masterReference.clear();
        shutDownLink();
        throw;
    }

    startTimer (3000);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

QuorvelAudioProcessor::~QuorvelAudioProcessor()
{
    masterReference.clear();
    shutDownLink();
}

//==============================================================================
const juce::String QuorvelAudioProcessor::getName() const { return "Quorvel"; }

void QuorvelAudioProcessor::prepareToPlay (double, int) {}
void QuorvelAudioProcessor::releaseResources() {}

void QuorvelAudioProcessor::passThrough (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs) noexcept
{
    // Inputs pass to the output of the same index untouched; an output with no input
    // behind it must not carry whatever the host left in the buffer.
    if (buffer.hasBeenCleared())
        return;

    for (auto channel = numInputs; channel < numOutputs && channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void QuorvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void QuorvelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

double QuorvelAudioProcessor::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::max();
}

bool QuorvelAudioProcessor::acceptsMidi() const { return false; }
bool QuorvelAudioProcessor::producesMidi() const { return false; }
bool QuorvelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuorvelAudioProcessor::createEditor()
{
    return new QuorvelAudioProcessorEditor (*this);
}

bool QuorvelAudioProcessor::hasEditor() const { return true; }

int QuorvelAudioProcessor::getNumPrograms() { return 1; }
int QuorvelAudioProcessor::getCurrentProgram() { return 0; }
void QuorvelAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvelAudioProcessor::getProgramName (int) { return {}; }
void QuorvelAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QuorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void QuorvelAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void QuorvelAudioProcessor::setStateInformation (const void*, int)
{
}

void QuorvelAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (data, sizeInBytes);
}

//==============================================================================
bool QuorvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                          : layouts.outputBuses.getReference (0);

    if (mainOutput != juce::AudioChannelSet::stereo())
        return false;

    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                        : layouts.inputBuses.getReference (0);
    return mainInput == mainOutput;
}

//==============================================================================
namespace
{
constexpr auto pollTimeout = std::chrono::milliseconds (500);

bool hasEnded (const std::future<void>& task)
{
    return task.valid() && task.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
}

enum class SocketCall { connect, disconnect };

bool callUnderGuard (std::mutex& guard, std::unique_ptr<zmq::socket_t>& socket, SocketCall call, const std::string& endpoint)
{
    const std::lock_guard<std::mutex> lock (guard);

    if (socket == nullptr || socket->handle() == nullptr)
        return true;

    try
    {
        if (call == SocketCall::connect)
            socket->connect (endpoint);
        else
            socket->disconnect (endpoint);
        return true;
    }
    catch (const zmq::error_t&)
    {
        return false;
    }
}

void closeSocket (std::mutex& guard, std::unique_ptr<zmq::socket_t>& socket) noexcept
{
    const std::lock_guard<std::mutex> lock (guard);

    if (socket == nullptr)
        return;

    // Whatever ZeroMQ has not delivered yet is dropped, so that terminating the
    // context never waits for a peer.
    try
    {
        socket->set (zmq::sockopt::linger, 0);
    }
    catch (const zmq::error_t&)
    {
    }

    socket->close();
    socket.reset();
}
} // namespace

QuorvelAudioProcessor::ZMQSequentialMsg::ZMQSequentialMsg (const std::vector<std::uint8_t>& message)
    : bytes (std::make_unique<std::uint8_t[]> (message.size())),
      size (message.size())
{
    std::copy (message.begin(), message.end(), bytes.get());
}

void QuorvelAudioProcessor::startLink()
{
    zmqContext = std::make_unique<zmq::context_t>();
    (void) zmq_ctx_set (zmqContext->handle(), ZMQ_IO_THREADS, 1);
    (void) zmq_ctx_set (zmqContext->handle(), ZMQ_MAX_SOCKETS, 1023);

    sendTask = std::async (std::launch::async, [this] { runSendTask(); });
    receiveTask = std::async (std::launch::async, [this] { runReceiveTask(); });
}

void QuorvelAudioProcessor::shutDownLink() noexcept
{
    stopTimer();
    stopReceiving = true;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        stopSending = true;
    }
    queueCondition.notify_all();

    // wait(), not get(): an error that ended a task stays in its future, unreported.
    if (receiveTask.valid())
        receiveTask.wait();
    if (sendTask.valid())
        sendTask.wait();

    closeSocket (publisherMutex, publisher);
    closeSocket (subscriberMutex, subscriber);

    if (zmqContext != nullptr)
    {
        zmqContext->close(); // zmq_ctx_term, again for as long as it is interrupted
        zmqContext.reset();
    }
}

void QuorvelAudioProcessor::runSendTask()
{
    {
        const std::lock_guard<std::mutex> lock (publisherMutex);
        publisher = std::make_unique<zmq::socket_t> (*zmqContext, zmq::socket_type::pub);
    }

    if (stopSending)
        return;

    for (;;)
    {
        std::unique_lock<std::mutex> queueLock (queueMutex);
        queueCondition.wait (queueLock, [this] { return ! messageQueue.empty() || stopSending; });

        // Only a stop with nothing left: whatever was queued before it goes out first.
        if (messageQueue.empty())
            return;

        const auto message = messageQueue.front();

        {
            const std::lock_guard<std::mutex> publisherLock (publisherMutex);
            // A publisher never waits for its peer: a message that no subscriber takes,
            // or that meets a full queue (EAGAIN, an empty result), is dropped.
            (void) publisher->send (zmq::const_buffer (message->bytes.get(), message->size), zmq::send_flags::none);
        }

        messageQueue.pop_front();
    }
}

void QuorvelAudioProcessor::runReceiveTask()
{
    {
        const std::lock_guard<std::mutex> lock (subscriberMutex);
        subscriber = std::make_unique<zmq::socket_t> (*zmqContext, zmq::socket_type::sub);
        subscriber->set (zmq::sockopt::subscribe, "");
    }

    zmq::pollitem_t item { subscriber->handle(), 0, ZMQ_POLLIN, 0 };

    while (! stopReceiving)
    {
        zmq::message_t message;
        bool received = false;

        {
            // Held across the poll and the receive, so that no connect or disconnect
            // comes between them; released before the handler runs.
            const std::lock_guard<std::mutex> lock (subscriberMutex);

            bool hasInput = false;
            try
            {
                hasInput = zmq::poll (&item, 1, pollTimeout) > 0 && (item.revents & ZMQ_POLLIN) != 0;
            }
            catch (const zmq::error_t&)
            {
                // An interrupted or failed poll is only a turn of the loop that saw
                // nothing; the stop flag is still looked at below.
            }

            if (hasInput)
                received = subscriber->recv (message, zmq::recv_flags::none).has_value();
        }

        if (received && message.size() > 0)
            handleQuorvelTransportInfo (message);
    }
}

void QuorvelAudioProcessor::enqueueMessage (std::shared_ptr<ZMQSequentialMsg> message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);

        // A send task that ended on an error never drains the queue again; keeping
        // what comes after that would only grow the queue for the processor's life.
        if (hasEnded (sendTask))
            return;

        messageQueue.push_back (std::move (message));
    }
    queueCondition.notify_one();
}

bool QuorvelAudioProcessor::connectPublisher (const std::string& address)
{
    return callUnderGuard (publisherMutex, publisher, SocketCall::connect, Zundo::linkEndpoint (address, Zundo::kPeerReceivePort));
}

bool QuorvelAudioProcessor::disconnectPublisher (const std::string& address)
{
    return callUnderGuard (publisherMutex, publisher, SocketCall::disconnect, Zundo::linkEndpoint (address, Zundo::kPeerReceivePort));
}

bool QuorvelAudioProcessor::connectSubscriber (const std::string& address)
{
    return callUnderGuard (subscriberMutex, subscriber, SocketCall::connect, Zundo::linkEndpoint (address, Zundo::kPeerPublishPort));
}

bool QuorvelAudioProcessor::disconnectSubscriber (const std::string& address)
{
    return callUnderGuard (subscriberMutex, subscriber, SocketCall::disconnect, Zundo::linkEndpoint (address, Zundo::kPeerPublishPort));
}

//==============================================================================
void QuorvelAudioProcessor::timerCallback()
{
    enqueueMessage (std::make_shared<ZMQSequentialMsg> (Zundo::makePeriodicMessage()));
}

void QuorvelAudioProcessor::loadConnectedProject()
{
    juce::String path;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        path = connectedProjectPath;
    }

    enqueueMessage (std::make_shared<ZMQSequentialMsg> (Zundo::makeTransportInfoMessage (path.toStdString())));
}

void QuorvelAudioProcessor::handleQuorvelTransportInfo (zmq::message_t& message)
{
    const auto info = Zundo::readTransportInfo (message.data(), message.size());

    // The current project lives only in an open editor's label: with none open there
    // is nothing to show it in, and nothing keeps it for a later one.
    if (! info.has_value() || getActiveEditor() == nullptr)
        return;

    const auto path = juce::String::fromUTF8 (info->path.data(), static_cast<int> (info->path.size()));

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<QuorvelAudioProcessor> (this), path]
    {
        auto* processor = weakThis.get();
        if (processor == nullptr)
            return;

        // The editor that was open when the message came may have been closed since.
        if (auto* editor = dynamic_cast<QuorvelAudioProcessorEditor*> (processor->getActiveEditor()))
        {
            editor->currentProjectLabel.setText (juce::File (path).getFileName(), juce::dontSendNotification);
            // The full path, exactly as received: taking the project over reads it from here.
            editor->currentProjectLabel.setTooltip (path);
        }
    });
}

void QuorvelAudioProcessor::zeroConfServicesChanged()
{
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelAudioProcessor();
}
