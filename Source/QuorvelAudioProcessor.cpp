#include "QuorvelAudioProcessor.h"

#include "LinkMessages.h"
#include "MessageThreadPause.h"
#include "QuorvelAudioProcessorEditor.h"
#include "ValidUtf8.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace Zundo
{
const juce::String kLocalDestinationName { "QuorvelLocalDestinationName" };
}

QuorvelAudioProcessor::QuorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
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
        // The members go as the exception leaves: discovery first, so that no poll and
        // no notification reaches a processor that is half gone.
        holdMessageThreadUntilReleased();
        stopDiscoveryAndTimer();
        forgetPostedCalls();
        shutDownLink();
        throw;
    }

    startTimer (3000);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

QuorvelAudioProcessor::~QuorvelAudioProcessor()
{
    holdMessageThreadUntilReleased();
    stopDiscoveryAndTimer();
    forgetPostedCalls();
    shutDownLink();
}

void QuorvelAudioProcessor::holdMessageThreadUntilReleased()
{
    // A host may release the instance on a thread of its own while the message thread
    // polls discovery, runs a timer callback or a posted function, or draws text. Held
    // until the last member has gone, the message thread is in none of those: the fonts,
    // which share the font library with everything the message thread draws, go while it
    // draws nothing, and a release on another host thread at the same time waits its
    // turn. (The hold waits for the message thread a bounded time only; stopping the
    // timers waits for a callback already handed out in any case.)
    messageThreadHeldForRelease.emplace();
}

void QuorvelAudioProcessor::stopDiscoveryAndTimer() noexcept
{
    // Whatever comes later reaches no processor: its members go before the manager does.
    if (zeroConfManager != nullptr)
        zeroConfManager->stopBrowsing();

    stopTimer();
}

bool QuorvelAudioProcessor::postToMessageThread (std::function<void (QuorvelAudioProcessor&)> call)
{
    return juce::MessageManager::callAsync ([target = postedCallTarget, call = std::move (call)]
    {
        const std::lock_guard<std::mutex> lock (target->mutex);
        if (target->processor != nullptr)
            call (*target->processor);
    });
}

void QuorvelAudioProcessor::forgetPostedCalls() noexcept
{
    const std::lock_guard<std::mutex> lock (postedCallTarget->mutex);
    postedCallTarget->processor = nullptr;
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
namespace
{
// The framework's XML parser reads nested elements by recursion, so a text nested deep
// enough overflows the stack of the host's thread. Without a document type, elements
// come only from the text's own "<", so a text with no more element starts than this
// nests no deeper; the settings are one element without children.
constexpr int maxElementStarts = 256;

bool hasFewElementStarts (const std::string& text)
{
    int starts = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '<' && next != '/' && next != '!' && next != '?' && ++starts > maxElementStarts)
            return false;
    }

    return true;
}

// A text cut off inside the root's start tag may still end with ">", inside a comment
// there. Read the start tag once more with characters after the text that finish every
// unfinished part of a start tag (a value, an entity, a comment) and then stand where a
// start tag may not go on, which the parser takes for an error. A complete start tag
// never reads them.
bool rootStartTagIsComplete (const juce::String& text)
{
    return juce::XmlDocument (text + "\"\x01-->?>\";").getDocumentElement (true) != nullptr;
}

// The parser steps over the character after a hexadecimal character reference that has
// no ";" within eight digits: at the end of the text, over the end of its buffer.
bool hexReferencesAreTerminated (const std::string& text)
{
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", at + 2))
    {
        if (at + 2 >= text.size() || (text[at + 2] != 'x' && text[at + 2] != 'X'))
            continue;

        auto end = at + 3;
        while (end < text.size() && end - (at + 3) < 8 && std::isxdigit (static_cast<unsigned char> (text[end])) != 0)
            ++end;

        if (end >= text.size() || text[end] != ';')
            return false;
    }

    return true;
}

// The framework's binary wrapper around the settings: "VC2!", the text's length, the
// UTF-8 text and a zero byte. Read here rather than with the framework's own reader,
// which would accept a text cut off inside its element. The text is copied out of the
// host's block first, so that decoding never looks beyond the block's last byte.
std::unique_ptr<juce::XmlElement> readSettingsBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declaredLength <= 0)
        return {};

    const auto available = static_cast<size_t> (juce::jmin (declaredLength, sizeInBytes - 8));
    const auto* text = bytes + 8;
    const std::string utf8 (text, ::strnlen (text, available));

    // The framework's parser takes an element whose start tag the text cuts off for a
    // complete one, with the attributes read up to the cut: a block cut short would empty
    // the settings it no longer reaches. A whole text ends with the element's ">".
    const auto last = utf8.find_last_not_of (" \t\r\n");
    if (last == std::string::npos || utf8[last] != '>')
        return {};

    // The parser steps over a multi-byte character by its first byte alone: text that is
    // not UTF-8 would have it step over quotes, and over the end of the text. The
    // plug-in writes its settings in ASCII.
    if (! juce::CharPointer_UTF8::isValidString (utf8.c_str(), static_cast<int> (utf8.size())))
        return {};

    // A document type lets the text define entities, which the parser expands into
    // more text and more elements, recursively and without limit. An unknown entity
    // whose name begins with "<" is parsed again as elements, from a copy whose end the
    // parser can step over.
    if (utf8.find ("<!DOCTYPE") != std::string::npos || utf8.find ("&<") != std::string::npos
        || ! hasFewElementStarts (utf8))
        return {};

    // The parser loops for ever on a processing instruction followed by text inside an
    // element; the only one a block has any use for is the declaration at its start.
    if (utf8.find ("<?", utf8.find_first_not_of (" \t\r\n") + 1) != std::string::npos
        || ! hexReferencesAreTerminated (utf8))
        return {};

    const auto xml = juce::String::fromUTF8 (utf8.c_str(), static_cast<int> (utf8.size()));
    auto settings = juce::parseXML (xml);

    if (settings == nullptr || ! rootStartTagIsComplete (xml))
        return {};

    return settings;
}
} // namespace

void QuorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    bool option;
    juce::String path, uuid, name;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        option = openConnectedProjectAutomatically;
        path = connectedProjectPath;
        uuid = connectedServiceUUID;
        name = connectedServiceName;
    }

    juce::XmlElement settings ("QuorvelSettings");
    settings.setAttribute ("version", 1);
    settings.setAttribute ("connectedServiceName", name);
    // The local peer is found again by its name alone: its identifier may be another
    // machine's, or another run's, by the time the document is reopened.
    settings.setAttribute ("connectedServiceUUID", name == Zundo::kLocalDestinationName ? juce::String() : uuid);
    settings.setAttribute ("connectedProjectPath", path);
    settings.setAttribute ("openConnectedProjectAutomatically", option ? 1 : 0);

    copyXmlToBinary (settings, destData);
}

void QuorvelAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void QuorvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto settings = readSettingsBlock (data, sizeInBytes);
    if (settings == nullptr || ! settings->getTagName().equalsIgnoreCase ("QuorvelSettings"))
        return;

    const auto uuid = settings->getStringAttribute ("connectedServiceUUID");
    const auto name = settings->getStringAttribute ("connectedServiceName");
    const auto path = settings->getStringAttribute ("connectedProjectPath");
    const auto hasOption = settings->hasAttribute ("openConnectedProjectAutomatically");
    const auto option = settings->getBoolAttribute ("openConnectedProjectAutomatically");

    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        connectedServiceUUID = uuid;
        connectedServiceName = name;
        connectedProjectPath = path;
        if (hasOption)
            openConnectedProjectAutomatically = option;
        destinationRestored = true;
    }

    // The follow-up touches the discovery list, the sockets and the editor, which all
    // belong to the message thread; hosts may restore on a thread of their own.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        afterStateRestore();
        return;
    }

    postToMessageThread ([] (QuorvelAudioProcessor& processor) { processor.afterStateRestore(); });
}

void QuorvelAudioProcessor::afterStateRestore()
{
    zeroConfServicesChanged();

    if (auto* editor = dynamic_cast<QuorvelAudioProcessorEditor*> (getActiveEditor()))
        editor->updateUI();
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

bool callUnderGuard (SocketGuard& guard, std::unique_ptr<zmq::socket_t>& socket, SocketCall call, const std::string& endpoint)
{
    const auto lock = guard.takeInTurn();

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

void closeSocket (SocketGuard& guard, std::unique_ptr<zmq::socket_t>& socket) noexcept
{
    const auto lock = guard.takeInTurn();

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
    // Every socket lingers 0 from the start: a connection's linger is fixed when it is
    // made, so the linger set at shut-down does not reach one that is still trying to
    // deliver to a peer whose machine has left the network, and terminating the context
    // would wait for it for ever.
    (void) zmq_ctx_set (zmqContext->handle(), ZMQ_BLOCKY, 0);

    sendTask = std::async (std::launch::async, [this] { runSendTask(); });
    receiveTask = std::async (std::launch::async, [this] { runReceiveTask(); });
}

void QuorvelAudioProcessor::shutDownLink() noexcept
{
    stopTimer();
    stopReceiving = true;
    subscriberMutex.raiseWakeUp();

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
        const auto lock = publisherMutex.takeAfterWaitingCalls();
        // An XPUB speaks to the peer's subscriber exactly as a PUB does, and also hands
        // us each subscription as it arrives: a freshly connected publisher drops what
        // it sends until then, so the send task waits for it after a switch.
        publisher = std::make_unique<zmq::socket_t> (*zmqContext, zmq::socket_type::xpub);
        // Every subscription, also one whose topic another pipe has already subscribed
        // (the destination just left may not have been let go of yet).
        publisher->set (zmq::sockopt::xpub_verbose, 1);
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

        // Held back while a new destination's subscription is on its way, without
        // holding the queue, so that the message thread can go on queueing.
        if (! stopSending && isAwaitingSubscription())
        {
            queueLock.unlock();
            awaitSubscription();
            continue;
        }

        const auto message = messageQueue.front();

        {
            const auto publisherLock = publisherMutex.takeAfterWaitingCalls();
            takeSubscriptions();
            // A publisher never waits for its peer: a message that no subscriber takes,
            // or that meets a full queue (EAGAIN, an empty result), is dropped.
            (void) publisher->send (zmq::const_buffer (message->bytes.get(), message->size), zmq::send_flags::none);
        }

        messageQueue.pop_front();
    }
}

bool QuorvelAudioProcessor::takeSubscriptions()
{
    // Subscriptions are the only thing a peer's subscriber sends us; each is a frame
    // whose first byte is 1 (0 withdraws one). Reading them also keeps them from
    // piling up in the socket.
    bool subscribed = false;
    zmq::message_t frame;

    while (publisher->recv (frame, zmq::recv_flags::dontwait).has_value())
        if (frame.size() > 0 && *static_cast<const std::uint8_t*> (frame.data()) == 1)
            subscribed = true;

    return subscribed;
}

bool QuorvelAudioProcessor::isAwaitingSubscription()
{
    const auto lock = publisherMutex.takeAfterWaitingCalls();
    return awaitingSubscription;
}

void QuorvelAudioProcessor::awaitSubscription()
{
    // In short slices, so that a switch or the shut-down waits for one slice at most.
    constexpr auto slice = std::chrono::milliseconds (20);

    while (! stopSending)
    {
        bool pollFailed = false;

        {
            const auto lock = publisherMutex.takeAfterWaitingCalls();

            if (! awaitingSubscription)
                return;

            const auto now = std::chrono::steady_clock::now();
            const auto deadline = subscriptionAwaitedSince + subscriptionTimeout;
            // A destination that never subscribes (nothing listens there) gets what is
            // queued after all, and ZeroMQ drops it, as for any publisher without a peer.
            if (now >= deadline)
            {
                awaitingSubscription = false;
                return;
            }

            zmq::pollitem_t item { publisher->handle(), 0, ZMQ_POLLIN, 0 };
            const auto wait = std::min<std::chrono::milliseconds> (
                slice, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now) + std::chrono::milliseconds (1));

            try
            {
                subscriptionPolls.fetch_add (1, std::memory_order_relaxed);
                if (zmq::poll (&item, 1, wait) > 0 && takeSubscriptions())
                    awaitingSubscription = false;
            }
            catch (const zmq::error_t&)
            {
                // An interrupted poll is only a slice that saw nothing; one that keeps
                // failing ends the wait at the deadline.
                pollFailed = true;
            }
        }

        // A failed poll waited for nothing: the slice is waited out without the guard.
        if (pollFailed)
            std::this_thread::sleep_for (slice);
    }
}

void QuorvelAudioProcessor::runReceiveTask()
{
    {
        const auto lock = subscriberMutex.takeAfterWaitingCalls();
        subscriber = std::make_unique<zmq::socket_t> (*zmqContext, zmq::socket_type::sub);
        subscriber->set (zmq::sockopt::subscribe, "");
    }

    zmq::pollitem_t items[] { { subscriber->handle(), 0, ZMQ_POLLIN, 0 },
                              { nullptr, subscriberMutex.wakeUpDescriptor(), ZMQ_POLLIN, 0 } };

    while (! stopReceiving)
    {
        zmq::message_t message;
        bool received = false;
        bool pollFailed = false;
        std::chrono::milliseconds pause {};

        {
            // Held across the poll and the receive, so that no connect or disconnect
            // comes between them; released before the handler runs.
            const auto lock = subscriberMutex.takeAfterWaitingCalls();

            bool hasInput = false;
            try
            {
                receivePolls.fetch_add (1, std::memory_order_relaxed);
                hasInput = zmq::poll (items, 2, pollTimeout) > 0 && (items[0].revents & ZMQ_POLLIN) != 0;

                if ((items[1].revents & ZMQ_POLLIN) != 0)
                    subscriberMutex.clearWakeUp();
            }
            catch (const zmq::error_t&)
            {
                // An interrupted or failed poll is only a turn of the loop that saw
                // nothing; the stop flag is still looked at below.
                pollFailed = true;
                pause = failedPollPause;
            }

            if (hasInput)
                received = subscriber->recv (message, zmq::recv_flags::none).has_value();
        }

        if (pollFailed)
            subscriberMutex.pause (pause); // the shut-down's wake-up ends it
        else if (received && message.size() > 0)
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
    const auto lock = publisherMutex.takeInTurn();

    if (publisher == nullptr || publisher->handle() == nullptr)
        return true;

    try
    {
        // Subscriptions read from here on come from the new destination, apart from one
        // of the old destination's that may still be on its way.
        (void) takeSubscriptions();
        publisher->connect (Zundo::linkEndpoint (address, Zundo::kPeerReceivePort));
    }
    catch (const zmq::error_t&)
    {
        return false;
    }

    awaitingSubscription = true;
    subscriptionAwaitedSince = std::chrono::steady_clock::now();
    return true;
}

bool QuorvelAudioProcessor::disconnectPublisher (const std::string& address)
{
    const auto lock = publisherMutex.takeInTurn();

    if (publisher == nullptr || publisher->handle() == nullptr)
        return true;

    // No destination is awaited any more once the publisher has left it.
    awaitingSubscription = false;

    try
    {
        publisher->disconnect (Zundo::linkEndpoint (address, Zundo::kPeerReceivePort));
    }
    catch (const zmq::error_t&)
    {
        return false;
    }

    return true;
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

    const auto utf8 = Zundo::validUtf8 (info->path);
    const auto path = juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));

    {
        const std::lock_guard<std::mutex> lock (currentProjectMutex);
        pendingCurrentProject = path;

        // The function already posted shows this path too: it takes the latest when it runs.
        if (currentProjectPosted)
            return;

        currentProjectPosted = true;
    }

    const auto posted = postToMessageThread ([] (QuorvelAudioProcessor& processor) { processor.showPendingCurrentProject(); });

    if (! posted)
    {
        const std::lock_guard<std::mutex> lock (currentProjectMutex);
        currentProjectPosted = false;
    }
}

void QuorvelAudioProcessor::showPendingCurrentProject()
{
    juce::String path;
    {
        // Taken together with the flag, so that a path stored after this posts again.
        const std::lock_guard<std::mutex> lock (currentProjectMutex);
        path = std::exchange (pendingCurrentProject, {});
        currentProjectPosted = false;
    }

    // The editor that was open when the message came may have been closed since.
    if (auto* editor = dynamic_cast<QuorvelAudioProcessorEditor*> (getActiveEditor()))
    {
        editor->currentProjectLabel.setText (juce::File (path).getFileName(), juce::dontSendNotification);
        // The full path, exactly as received: taking the project over reads it from here.
        editor->currentProjectLabel.setTooltip (path);
    }
}

//==============================================================================
void QuorvelAudioProcessor::setDestinationService (const ZeroConfService& service)
{
    const auto leaving = destinationService.ipAddress.toStdString();
    // Nothing may have been connected to the destination being left (the first switch,
    // or the first after clearing): a refused disconnect is expected then.
    (void) disconnectPublisher (leaving);
    (void) disconnectSubscriber (leaving);

    destinationService = service;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        connectedServiceUUID = destinationService.uuid;
        connectedServiceName = destinationService.name;
    }

    const auto address = destinationService.ipAddress.toStdString();
    if (connectPublisher (address))
        (void) connectSubscriber (address);

    linkOnSavedDestination = true;
    clearCurrentProjectInEditor();
}

void QuorvelAudioProcessor::clearDestinationService()
{
    const auto leaving = destinationService.ipAddress.toStdString();
    (void) disconnectPublisher (leaving);
    (void) disconnectSubscriber (leaving);

    destinationService.uuid = {};
    destinationService.name = {};
    destinationService.hostName = {};
    destinationService.ipAddress = {};
    destinationService.port = 0;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        connectedServiceUUID = destinationService.uuid;
        connectedServiceName = destinationService.name;
    }

    linkOnSavedDestination = false;
    clearCurrentProjectInEditor();
}

void QuorvelAudioProcessor::clearCurrentProjectInEditor()
{
    // The project shown there belonged to the destination just left.
    if (auto* editor = dynamic_cast<QuorvelAudioProcessorEditor*> (getActiveEditor()))
    {
        editor->currentProjectLabel.setText ({}, juce::dontSendNotification);
        editor->currentProjectLabel.setTooltip ({});
    }
}

void QuorvelAudioProcessor::zeroConfServicesChanged()
{
    juce::String savedName, savedUUID;
    bool restored = false;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        savedName = connectedServiceName;
        savedUUID = connectedServiceUUID;
        restored = std::exchange (destinationRestored, false);
    }

    // Discovery tells of every record that comes or goes, and of every address that
    // arrives: on a busy network that is many times a second, and the peer can know of
    // none of it. Only the saved destination's own record is a reason to move the link or
    // ask the peer again. A restore is the host's own act: the destination it names is
    // linked to and asked anew, once, whatever the link was on.
    if (restored)
        linkOnSavedDestination = false;

    if (savedName == Zundo::kLocalDestinationName)
        followLocalDestination();
    else if (savedUUID.isNotEmpty())
        followSavedDestination (savedUUID);

    if (auto* editor = dynamic_cast<QuorvelAudioProcessorEditor*> (getActiveEditor()))
        editor->refreshDestinationList();
}

// A record is listed before its host's address is known (and stays listed when the
// look-up fails): nothing is switched to, nor asked through, a record without an address.
// Once the address arrives the list is rebuilt, and the saved destination is found then.
void QuorvelAudioProcessor::followSavedDestination (const juce::String& savedUUID)
{
    const auto& services = zeroConfManager->services;
    const auto isSaved = [&] (const ZeroConfService& s) { return s.uuid == savedUUID; };
    const auto found = std::find_if (services.begin(), services.end(),
                                     [&] (const ZeroConfService& s) { return isSaved (s) && s.ipAddress.isNotEmpty(); });

    if (found == services.end())
    {
        // Gone from the list, not merely waiting for its address: a peer that comes back
        // has restarted, and learns the project again. The link stays where it is.
        if (std::none_of (services.begin(), services.end(), isSaved))
            linkOnSavedDestination = false;
        return;
    }

    const auto service = *found;
    if (linkIsAt (service))
        takeOverDetailsOf (service);
    else
        switchAndAsk (service);
}

// The local destination is whichever local peer is listed: the link stays on the one it
// is on for as long as that one is listed with its address; a restore, or the loss of
// that one, takes the last listed, where walking every local peer in turn would end.
void QuorvelAudioProcessor::followLocalDestination()
{
    const auto& services = zeroConfManager->services;
    const auto isLocalPeer = [] (const ZeroConfService& s) { return s.isLocal && s.ipAddress.isNotEmpty(); };
    const auto isLinkedPeer = [this] (const ZeroConfService& s)
    { return linkOnSavedDestination && destinationService.ipAddress.isNotEmpty() && s.uuid == destinationService.uuid; };

    const auto linked = std::find_if (services.begin(), services.end(),
                                      [&] (const ZeroConfService& s) { return isLinkedPeer (s) && isLocalPeer (s); });
    if (linked == services.end())
    {
        // The link's peer waits for its address: nothing moves meanwhile.
        if (std::any_of (services.begin(), services.end(),
                         [&] (const ZeroConfService& s) { return isLinkedPeer (s) && s.ipAddress.isEmpty(); }))
            return;

        linkOnSavedDestination = false;
    }

    const auto last = std::find_if (services.rbegin(), services.rend(), isLocalPeer);
    if (linked == services.end() && last == services.rend())
        return;

    auto local = linked != services.end() ? *linked : *last;
    local.name = Zundo::kLocalDestinationName;

    if (linkIsAt (local))
        takeOverDetailsOf (local);
    else
        switchAndAsk (local);
}

bool QuorvelAudioProcessor::linkIsAt (const ZeroConfService& service) const
{
    // The port is informative only, but a peer that announces another one has been
    // started anew.
    return linkOnSavedDestination && destinationService.uuid == service.uuid
           && destinationService.ipAddress == service.ipAddress && destinationService.port == service.port;
}

void QuorvelAudioProcessor::switchAndAsk (const ZeroConfService& service)
{
    setDestinationService (service);
    postConnectedProjectLoad();
}

void QuorvelAudioProcessor::takeOverDetailsOf (const ZeroConfService& service)
{
    // Where the link goes is the same; what is shown and saved follows the record.
    const bool renamed = service.name != destinationService.name;
    destinationService = service;

    if (! renamed)
        return;

    const std::lock_guard<std::mutex> lock (settingsMutex);
    // A restore since this re-selection began names a destination of its own.
    if (! destinationRestored && connectedServiceUUID == service.uuid)
        connectedServiceName = service.name;
}

ZeroConfManager::Delegate::Sought QuorvelAudioProcessor::soughtRecords()
{
    const std::lock_guard<std::mutex> lock (settingsMutex);
    if (connectedServiceName == Zundo::kLocalDestinationName)
        return { {}, true };
    return { connectedServiceUUID, false };
}

void QuorvelAudioProcessor::postConnectedProjectLoad()
{
    // The option is read when the load runs, not when it is posted.
    postToMessageThread ([] (QuorvelAudioProcessor& processor)
    {
        bool load;
        {
            const std::lock_guard<std::mutex> lock (processor.settingsMutex);
            load = processor.openConnectedProjectAutomatically;
        }

        if (load)
            processor.loadConnectedProject();
    });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelAudioProcessor();
}
