#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LookAndFeel_Zundo.h"
#include "MessageThreadPause.h"
#include "SocketGuard.h"
#include "ZeroConfManager.h"
#include "ZeroConfService.h"

namespace Zundo
{
/** The destination name that stands for the peer on this machine. */
extern const juce::String kLocalDestinationName;
}

/**
    The plug-in: a stereo pass-through effect that links the host document to a project
    in the companion application.
*/
class QuorvelAudioProcessor : public juce::AudioProcessor,
                              public juce::Timer,
                              public ZeroConfManager::Delegate
{
public:
    QuorvelAudioProcessor();
    ~QuorvelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Queues the periodic message. */
    void timerCallback() override;

    /** Looks for the saved destination among the discovered services and, when its own
        record gives a reason (the link is not on it yet, it came back after it had gone,
        or its address or port changed), switches the link to it and asks the peer for
        the connected project. Also called during construction, from the discovery
        manager's first poll, before the link exists, and after every state restore. */
    void zeroConfServicesChanged() override;

    /** The saved destination: its identifier, or the records on this machine for "Local". */
    Sought soughtRecords() override;

    /** Moves both link sockets to the given destination and makes it the saved one. */
    void setDestinationService (const ZeroConfService& service);

    /** Forgets the destination: both sockets are disconnected and the saved texts emptied. */
    void clearDestinationService();

    /** Asks the peer to open the connected project: queues a transport-information
        message with connectedProjectPath (cut to 256 bytes) and the flag 1. */
    void loadConnectedProject();

    /** One outgoing link message as it waits in the queue; never changed once built. */
    struct ZMQSequentialMsg
    {
        explicit ZMQSequentialMsg (const std::vector<std::uint8_t>& message);

        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };

    //==============================================================================
private:
    // Declared first, so that it goes last: from the start of a release on a host thread
    // until every member has gone, the message thread waits between two messages.
    std::optional<MessageThreadPause> messageThreadHeldForRelease;

public:
    Zundo::LookAndFeel_Zundo lookAndFeel;

    // The four saved settings; every read and write holds settingsMutex for the
    // length of one copy or store. The discovery manager and the destination stand
    // among them in the member order, which fixes the order of destruction.
    bool openConnectedProjectAutomatically = true;
    juce::String connectedProjectPath;

    // Message thread only, apart from construction and destruction; it goes after the
    // destructor has shut the link down.
    std::unique_ptr<ZeroConfManager> zeroConfManager;

private:
    // The destination that the link's sockets were last connected to.
    ZeroConfService destinationService;

public:
    juce::String connectedServiceUUID;
    juce::String connectedServiceName;
    std::mutex settingsMutex;

private:
    // A restore names the destination anew, whatever the link is on: the next
    // re-selection seeks it as if the link were on nothing. Guarded by settingsMutex,
    // since hosts restore on threads of their own.
    bool destinationRestored = false;

    // Whether the link is on the saved destination as destinationService holds it. A
    // discovery event relinks and asks the peer again only when the saved destination's
    // own record gives a reason: the link is not on it yet, it came back after it had
    // gone, or its address or port changed. Set by every switch; cleared by a clear, by
    // a restore, and when the record the link is on has gone from the list. Message
    // thread only.
    bool linkOnSavedDestination = false;

    // The link. Each task creates and owns one socket; connecting and disconnecting
    // them comes from the message thread. Locks nest only in the order queueMutex,
    // publisherMutex, subscriberMutex.
    std::future<void> receiveTask;
    std::atomic<bool> stopReceiving { false };
    std::future<void> sendTask;
    std::atomic<bool> stopSending { false };
    std::deque<std::shared_ptr<ZMQSequentialMsg>> messageQueue;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::unique_ptr<zmq::context_t> zmqContext;
    std::unique_ptr<zmq::socket_t> publisher;
    std::unique_ptr<zmq::socket_t> subscriber;
    // Taken in turn only: each task takes its guard again right after each poll or send,
    // and a call from another thread must still get in. The shut-down and every call that
    // waits for subscriberMutex raise its wake-up, so that the receive task's poll ends at
    // once instead of running out its time-out.
    SocketGuard publisherMutex;
    SocketGuard subscriberMutex { SocketGuard::WakeUp::pipe };

    // After a connect the send task holds the queue back until the destination's
    // subscription has arrived, at most for subscriptionTimeout after the connect (tests
    // change it to hold the wait open, and to end it); all three guarded by
    // publisherMutex.
    static constexpr std::chrono::milliseconds defaultSubscriptionTimeout { 2000 };
    std::chrono::milliseconds subscriptionTimeout = defaultSubscriptionTimeout;
    bool awaitingSubscription = false;
    std::chrono::steady_clock::time_point subscriptionAwaitedSince;

    // A poll that fails fails again at once as a rule (the context is going, ETERM): the
    // receive task waits this long before its next try, rather than spinning a core on
    // its guard (tests lengthen it, to show that the shut-down ends the wait). Guarded by
    // subscriberMutex.
    static constexpr std::chrono::milliseconds defaultFailedPollPause { 100 };
    std::chrono::milliseconds failedPollPause = defaultFailedPollPause;

    // The polls each task has begun. Only tests read them: the count tells a task that
    // waits between its polls from one that spins, however busy the machine's cores are.
    std::atomic<std::uint64_t> subscriptionPolls { 0 };
    std::atomic<std::uint64_t> receivePolls { 0 };

    // A peer may publish faster than the message thread shows what it publishes: only the
    // latest path waits, and one posted function at a time shows it. Both guarded by
    // currentProjectMutex.
    std::mutex currentProjectMutex;
    juce::String pendingCurrentProject;
    bool currentProjectPosted = false;

    void holdMessageThreadUntilReleased();
    void stopDiscoveryAndTimer() noexcept;
    void startLink();
    void shutDownLink() noexcept;
    void runSendTask();
    bool takeSubscriptions();
    bool isAwaitingSubscription();
    void awaitSubscription();
    void runReceiveTask();

    void enqueueMessage (std::shared_ptr<ZMQSequentialMsg> message);

    /** Called by the receive task, on its thread, for every non-empty message. */
    void handleQuorvelTransportInfo (zmq::message_t& message);

    // Connect or disconnect one socket to the peer at the given address, under that
    // socket's guard alone. A socket that its task has not created yet is left as it
    // is. They return false when ZeroMQ refused the call; nothing is thrown.
    bool connectPublisher (const std::string& address);
    bool disconnectPublisher (const std::string& address);
    bool connectSubscriber (const std::string& address);
    bool disconnectSubscriber (const std::string& address);

    static void passThrough (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs) noexcept;

    void followSavedDestination (const juce::String& savedUUID);
    void followLocalDestination();
    bool linkIsAt (const ZeroConfService& service) const;
    void switchAndAsk (const ZeroConfService& service);
    void takeOverDetailsOf (const ZeroConfService& service);
    void postConnectedProjectLoad();
    void showPendingCurrentProject();
    void clearCurrentProjectInEditor();
    void afterStateRestore();

    // Functions posted to the message thread hold this, never a plain pointer: one that
    // runs after the processor has gone does nothing, and the destructor, on whichever
    // thread the host releases the instance, waits for one that is running. (The
    // framework's weak reference may not be cleared on one thread while another reads it.)
    struct PostedCallTarget
    {
        explicit PostedCallTarget (QuorvelAudioProcessor& p) : processor (&p) {}

        std::mutex mutex;
        QuorvelAudioProcessor* processor; // null once the processor is going
    };
    const std::shared_ptr<PostedCallTarget> postedCallTarget = std::make_shared<PostedCallTarget> (*this);

    /** Runs call on the message thread later, with this processor unless it has gone by
        then; false when the framework would not post it. */
    bool postToMessageThread (std::function<void (QuorvelAudioProcessor&)> call);
    void forgetPostedCalls() noexcept;

    friend class QuorvelLinkTestAccess;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessor)
};
