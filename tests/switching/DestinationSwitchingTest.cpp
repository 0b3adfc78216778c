#include <gtest/gtest.h>

#include "Eventually.h"
#include "HostedEditor.h"
#include "LinkObservation.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "TaskStartGate.h"
#include "TestPeer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using namespace quorvel::test;

constexpr auto patience = 10s;

// Names each case of a table after its description.
const auto byDescription = [] (const auto& info) { return std::string (info.param.description); };

// The publisher's socket lets a connection it has left go only when it is next used
// after the disconnect has gone through ZeroMQ's I/O thread: at the latest with the
// periodic message, which the message thread's timer sends. Until then the connection
// stays open and carries nothing.
bool eventuallyWithMessages (const std::function<bool()>& condition)
{
    return pumpMessagesUntil (condition, static_cast<int> (std::chrono::milliseconds (patience).count()));
}

// How long a link that should not come into being is given to appear all the same.
constexpr auto settleTime = 300ms;

void expectSameRecord (const ZeroConfService& actual, const ZeroConfService& expected)
{
    EXPECT_EQ (actual.uuid, expected.uuid);
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.port, expected.port);
    EXPECT_EQ (actual.hostName, expected.hostName);
    EXPECT_EQ (actual.ipAddress, expected.ipAddress);
    EXPECT_EQ (actual.isLocal, expected.isLocal);
}

// A processor on the message thread whose discovery list only the test writes, and
// two peers listening on their own loopback addresses.
class Switching : public ::testing::Test
{
protected:
    Switching()
    {
        detachDiscovery (processor);
        EXPECT_TRUE (access.waitForSockets (patience));
    }

    void saveDestination (const juce::String& uuid, const juce::String& name)
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedServiceUUID = uuid;
        processor.connectedServiceName = name;
    }

    std::pair<juce::String, juce::String> savedDestination()
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        return { processor.connectedServiceUUID, processor.connectedServiceName };
    }

    void setProjectPath (const std::string& path)
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedProjectPath = juce::String::fromUTF8 (path.c_str());
    }

    juce::String projectPath()
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        return processor.connectedProjectPath;
    }

    void setLoadOption (bool on)
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.openConnectedProjectAutomatically = on;
    }

    // Asks the peer for this project, as the "Load" button does, and waits for the request.
    bool loadArrivesAt (const TestPeer& peer, const std::string& path)
    {
        setProjectPath (path);
        processor.loadConnectedProject();
        return requestArrives (peer, path);
    }

    void list (std::vector<ZeroConfService> services) { processor.zeroConfManager->services = std::move (services); }

    // Queues, behind whatever the message thread has been asked to do so far, a request
    // for the marker path, and waits until the peer has it. Messages reach a peer in the
    // order they were queued, so what the peer has not received before the marker was
    // never sent to it.
    bool markerArrivesAt (const TestPeer& peer, const std::string& marker = "/marker.prj")
    {
        juce::MessageManager::callAsync ([this, marker] {
            setProjectPath (marker);
            processor.loadConnectedProject();
        });
        return requestArrives (peer, marker);
    }

    TestPeer peerA, peerB;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
};

//==============================================================================
TEST_F (Switching, FirstSwitchWithoutAnEditorConnectsBothSocketsAndSavesTheDestination)
{
    const auto service = serviceOf (peerA, "uuid-a", "Peer A");

    // Nothing was connected before: both disconnects are refused by ZeroMQ, unseen.
    processor.setDestinationService (service);

    expectSameRecord (access.destination(), service);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-a"), juce::String ("Peer A")));
    EXPECT_TRUE (eventually ([&] { return linkedTo (peerA); }, patience));

    EXPECT_TRUE (loadArrivesAt (peerA, "/projects/first.prj"));
}

TEST_F (Switching, ToAnotherPeerMovesBothSocketsThereAndClearsTheShownProject)
{
    HostedEditor editor (processor);
    auto& label = editor.currentProjectLabel();

    processor.setDestinationService (serviceOf (peerA, "uuid-a", "Peer A"));
    ASSERT_TRUE (publishUntilShown (peerA, label, "/peer/a/open.prj"));
    setProjectPath ("/projects/linked.prj");

    processor.setDestinationService (serviceOf (peerB, "uuid-b", "Peer B"));

    // The project shown belonged to the peer just left; the linked one stays.
    EXPECT_TRUE (label.getText().isEmpty());
    EXPECT_TRUE (label.getTooltip().isEmpty());
    EXPECT_EQ (projectPath(), "/projects/linked.prj");
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-b"), juce::String ("Peer B")));

    EXPECT_TRUE (eventually ([&] { return linkedTo (peerB) && connectionsTo (peerA.address(), 6513).empty(); }, patience));

    processor.loadConnectedProject();
    ASSERT_TRUE (requestArrives (peerB, "/projects/linked.prj"));
    ASSERT_TRUE (markerArrivesAt (peerB));
    EXPECT_EQ (requestsReceived (peerA, "/projects/linked.prj"), 0u);

    EXPECT_TRUE (eventuallyWithMessages ([&] { return unlinkedFrom (peerA); }));

    EXPECT_TRUE (publishUntilShown (peerB, label, "/peer/b/open.prj"));
}

TEST_F (Switching, ToTheSameDestinationDisconnectsAndConnectsBothSocketsAgain)
{
    const auto service = serviceOf (peerA, "uuid-a", "Peer A");
    processor.setDestinationService (service);
    ASSERT_TRUE (eventually ([&] { return linkedTo (peerA); }, patience));
    const auto publisherConnection = connectionsTo (peerA.address(), 6512);
    const auto subscriberConnection = connectionsTo (peerA.address(), 6513);

    processor.setDestinationService (service);
    expectSameRecord (access.destination(), service);
    EXPECT_TRUE (loadArrivesAt (peerA, "/projects/again.prj"));

    // New connections, from other local ports; the old ones are gone.
    EXPECT_TRUE (eventuallyWithMessages ([&] {
        const auto publisherNow = connectionsTo (peerA.address(), 6512);
        const auto subscriberNow = connectionsTo (peerA.address(), 6513);
        return publisherNow.size() == 1 && subscriberNow.size() == 1
               && publisherNow != publisherConnection && subscriberNow != subscriberConnection;
    }));
}

TEST_F (Switching, ClearLeavesThePeerAndEmptiesTheRecordAndTheSavedTexts)
{
    HostedEditor editor (processor);
    auto& label = editor.currentProjectLabel();

    processor.setDestinationService (serviceOf (peerA, "uuid-a", "Peer A", true));
    ASSERT_TRUE (publishUntilShown (peerA, label, "/peer/a/open.prj"));
    setProjectPath ("/projects/kept.prj");

    processor.clearDestinationService();

    const auto& record = access.destination();
    EXPECT_TRUE (record.uuid.isEmpty());
    EXPECT_TRUE (record.name.isEmpty());
    EXPECT_TRUE (record.hostName.isEmpty());
    EXPECT_TRUE (record.ipAddress.isEmpty());
    EXPECT_EQ (record.port, 0);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String(), juce::String()));
    EXPECT_TRUE (label.getText().isEmpty());
    EXPECT_TRUE (label.getTooltip().isEmpty());
    EXPECT_EQ (projectPath(), "/projects/kept.prj");

    // The peer left gets nothing of what the publisher sends.
    setProjectPath ("/projects/after-clear.prj");
    processor.loadConnectedProject();
    EXPECT_TRUE (eventuallyWithMessages ([&] { return unlinkedFrom (peerA); }));

    // Again with no destination: both disconnects are refused, unseen; a restored
    // destination that was awaited is forgotten all the same.
    saveDestination ("uuid-awaited", "Awaited");
    processor.clearDestinationService();
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String(), juce::String()));

    // The next switch connects as the first one did.
    processor.setDestinationService (serviceOf (peerB, "uuid-b", "Peer B"));
    EXPECT_TRUE (eventually ([&] { return linkedTo (peerB); }, patience));
    ASSERT_TRUE (markerArrivesAt (peerB));
    EXPECT_EQ (requestsReceived (peerA, "/projects/after-clear.prj"), 0u);
}

TEST_F (Switching, DestinationWithoutAnAddressIsAdoptedWhileItsConnectsFail)
{
    HostedEditor editor (processor);
    auto& label = editor.currentProjectLabel();

    processor.setDestinationService (serviceOf (peerA, "uuid-a", "Peer A"));
    ASSERT_TRUE (publishUntilShown (peerA, label, "/peer/a/open.prj"));

    // "tcp://:6512" and "tcp://:6513" go to ZeroMQ as they are, which refuses them.
    const auto unresolved = serviceAt ("", "uuid-unresolved", "Unresolved");
    processor.setDestinationService (unresolved);

    expectSameRecord (access.destination(), unresolved);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-unresolved"), juce::String ("Unresolved")));
    EXPECT_TRUE (label.getTooltip().isEmpty());

    // ZeroMQ may take such an endpoint and then never reach anything with it: what is
    // queued is held back at most for the subscription wait, then dropped.
    processor.loadConnectedProject();
    EXPECT_TRUE (eventually ([&] { return access.queuedMessageCount() == 0; }, patience));
    EXPECT_TRUE (eventuallyWithMessages ([&] { return unlinkedFrom (peerA); }));

    processor.setDestinationService (serviceOf (peerB, "uuid-b", "Peer B"));
    EXPECT_TRUE (eventually ([&] { return linkedTo (peerB); }, patience));
}

//==============================================================================
// Which of the two link tasks have started, and so created their sockets, while the
// rest are held back.
struct EarlySwitchCase
{
    const char* description;
    bool sendTaskStarted;
    bool receiveTaskStarted;
};

class TaskStartsHeld : public ::testing::TestWithParam<EarlySwitchCase>
{
protected:
    // Makes the processor with both tasks held, then lets go the ones the case names
    // and waits for their sockets.
    void makeProcessor()
    {
        const auto& param = GetParam();
        capturedTasks.emplace();
        processor = std::make_unique<QuorvelAudioProcessor>();
        capturedTasks->stopCapturing();
        ASSERT_EQ (gate.capturedCount(), 2);
        detachDiscovery (*processor);
        access = std::make_unique<QuorvelLinkTestAccess> (*processor);

        if (param.sendTaskStarted)
            gate.release (sendTask);
        if (param.receiveTaskStarted)
            gate.release (receiveTask);
        ASSERT_TRUE (eventually ([&] {
            return access->publisherExists() == param.sendTaskStarted && access->subscriberExists() == param.receiveTaskStarted;
        }, patience));
    }

    static constexpr int sendTask = 0;
    static constexpr int receiveTask = 1;
    TaskStartGate& gate = TaskStartGate::instance();
    std::unique_ptr<QuorvelAudioProcessor> processor;
    std::optional<CapturedTaskStarts> capturedTasks; // goes first: a processor waits for its tasks
    std::unique_ptr<QuorvelLinkTestAccess> access;
};

class SwitchBeforeTheSocketsExist : public TaskStartsHeld
{
};

TEST_P (SwitchBeforeTheSocketsExist, SkipsTheMissingSocketUntilTheNextSwitch)
{
    const auto& param = GetParam();
    TestPeer peer;
    ASSERT_NO_FATAL_FAILURE (makeProcessor());

    const auto service = serviceOf (peer, "uuid-early", "Early");
    processor->setDestinationService (service);
    expectSameRecord (access->destination(), service);

    gate.releaseAll();
    ASSERT_TRUE (access->waitForSockets (patience));

    // A socket created after the switch stays where its task left it: unconnected.
    EXPECT_TRUE (eventually ([&] {
        return connectionsTo (peer.address(), 6512).empty() != param.sendTaskStarted
               && connectionsTo (peer.address(), 6513).empty() != param.receiveTaskStarted;
    }, patience));
    std::this_thread::sleep_for (settleTime);
    EXPECT_EQ (connectionsTo (peer.address(), 6512).empty(), ! param.sendTaskStarted);
    EXPECT_EQ (connectionsTo (peer.address(), 6513).empty(), ! param.receiveTaskStarted);

    processor->setDestinationService (service);
    EXPECT_TRUE (eventually ([&] { return linkedTo (peer); }, patience));
}

const auto earlyTaskStarts = ::testing::Values (EarlySwitchCase { "NeitherTask", false, false },
                                                EarlySwitchCase { "OnlyTheSendTask", true, false },
                                                EarlySwitchCase { "OnlyTheReceiveTask", false, true });

INSTANTIATE_TEST_SUITE_P (Tasks, SwitchBeforeTheSocketsExist, earlyTaskStarts, byDescription);

//==============================================================================
// A host may release an instance the moment it has made it. The shut-down waits for a
// task that has not begun; let go, the task still makes its socket, sees the stop and
// ends, and the shut-down closes that socket, or terminating the context would wait for
// ever.
class DestroyedBeforeTheSocketsExist : public TaskStartsHeld
{
};

TEST_P (DestroyedBeforeTheSocketsExist, EndsOnceTheHeldTasksMayRun)
{
    ASSERT_NO_FATAL_FAILURE (makeProcessor());

    // The destructor waits for the held tasks: they are let go from another thread once
    // it has asked both to stop.
    bool stopAskedWhileHeld = false;
    std::thread releaser ([&] {
        stopAskedWhileHeld = eventually ([&] { return access->shutDownBegun(); }, patience);
        gate.releaseAll();
    });

    const auto destroying = std::chrono::steady_clock::now();
    processor.reset();
    const auto took = std::chrono::steady_clock::now() - destroying;
    releaser.join();

    EXPECT_TRUE (stopAskedWhileHeld);
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(),
               std::chrono::milliseconds (patience).count());
}

INSTANTIATE_TEST_SUITE_P (Tasks, DestroyedBeforeTheSocketsExist, earlyTaskStarts, byDescription);

//==============================================================================
class Reselection : public Switching
{
};

// Where walking every local service in turn would end, asked once: the services before
// it would only be linked to for a moment, and every load would reach the last one.
TEST_F (Reselection, LocalDestinationEndsOnTheLastLocalServiceAndAsksItOnce)
{
    const auto first = serviceOf (peerA, "uuid-a", "Here A", true);
    const auto remote = serviceAt (addressWithNoListener(), "uuid-r", "Remote", false);
    const auto last = serviceOf (peerB, "uuid-b", "Here B", true);
    list ({ first, remote, last });
    saveDestination ({}, Zundo::kLocalDestinationName); // as a restore leaves it
    setProjectPath ("/projects/local.prj");

    processor.zeroConfServicesChanged();

    auto expected = last;
    expected.name = Zundo::kLocalDestinationName;
    expectSameRecord (access.destination(), expected);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-b"), Zundo::kLocalDestinationName));

    ASSERT_TRUE (markerArrivesAt (peerB));
    EXPECT_EQ (requestsReceived (peerB, "/projects/local.prj"), 1u);
    EXPECT_EQ (requestsReceived (peerA, "/projects/local.prj"), 0u);
    EXPECT_TRUE (eventuallyWithMessages ([&] { return linkedTo (peerB) && unlinkedFrom (peerA); }));
}

TEST_F (Reselection, SharedIdentifierTakesTheFirstInListOrderOnly)
{
    const auto first = serviceOf (peerA, "uuid-shared", "First");
    list ({ first, serviceOf (peerB, "uuid-shared", "Second") });
    saveDestination ("uuid-shared", "Whatever it was called");
    setProjectPath ("/projects/shared.prj");

    processor.zeroConfServicesChanged();

    expectSameRecord (access.destination(), first);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String ("uuid-shared"), juce::String ("First")));

    ASSERT_TRUE (markerArrivesAt (peerA));
    EXPECT_EQ (requestsReceived (peerA, "/projects/shared.prj"), 1u);
    EXPECT_TRUE (unlinkedFrom (peerB));
}

// Discovery lists a peer before its host's address is known. Through such a record the
// link goes nowhere and nothing is asked; the peer is found once the address is in.
TEST_F (Reselection, ARecordWithoutAnAddressIsPassedOverUntilItHasOne)
{
    const auto current = serviceOf (peerA, "uuid-a", "Peer A");
    processor.setDestinationService (current);
    ASSERT_TRUE (eventually ([&] { return linkedTo (peerA); }, patience));
    const auto connection = connectionsTo (peerA.address(), 6512);

    list ({ serviceAt ("", "uuid-b", "Peer B") });
    saveDestination ("uuid-b", "Peer B");
    setProjectPath ("/projects/awaited.prj");
    processor.zeroConfServicesChanged();

    expectSameRecord (access.destination(), current);
    ASSERT_TRUE (markerArrivesAt (peerA));
    EXPECT_EQ (requestsReceived (peerA, "/projects/awaited.prj"), 0u);
    EXPECT_EQ (connectionsTo (peerA.address(), 6512), connection);

    // The address arrives: the rebuilt list finds the peer, once.
    const auto found = serviceOf (peerB, "uuid-b", "Peer B");
    list ({ found });
    setProjectPath ("/projects/awaited.prj"); // the marker took its place
    processor.zeroConfServicesChanged();

    expectSameRecord (access.destination(), found);
    ASSERT_TRUE (markerArrivesAt (peerB));
    EXPECT_EQ (requestsReceived (peerB, "/projects/awaited.prj"), 1u);
    EXPECT_TRUE (eventuallyWithMessages ([&] { return linkedTo (peerB) && unlinkedFrom (peerA); }));
}

// Each list as discovery would rebuild it, one after another: only what happens to the
// saved peer's own record links to it and asks it again.
TEST_F (Reselection, TheSavedPeerIsLinkedAndAskedAgainOnlyWhenItsOwnRecordGivesAReason)
{
    const auto atA = serviceOf (peerA, "uuid-a", "Peer A");
    const auto waiting = serviceAt ("", "uuid-a", "Peer A");
    const auto atB = serviceOf (peerB, "uuid-a", "Peer A");
    const auto other = serviceAt (addressWithNoListener(), "uuid-o", "Other");

    struct Step
    {
        const char* what;
        std::vector<ZeroConfService> listed;
        std::size_t requestsAtA, requestsAtB;
    };
    const std::vector<Step> steps {
        { "found", { atA }, 1, 0 },
        { "another appears", { atA, other }, 1, 0 },
        { "its address not known for a while", { waiting, other }, 1, 0 },
        { "its address known again", { atA, other }, 1, 0 },
        { "the other goes", { atA }, 1, 0 },
        { "gone", {}, 1, 0 },
        { "back", { atA }, 2, 0 },
        { "moved", { atB }, 2, 1 },
    };

    saveDestination ("uuid-a", "Peer A");
    const std::string path = "/projects/reasons.prj";
    setProjectPath (path);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        list (step.listed);
        processor.zeroConfServicesChanged();
        pumpMessagesFor (300); // a load posted meanwhile reaches its peer well within this
        EXPECT_EQ (requestsReceived (peerA, path), step.requestsAtA);
        EXPECT_EQ (requestsReceived (peerB, path), step.requestsAtB);
    }
    EXPECT_EQ (access.destination().ipAddress, juce::String (peerB.address()));
}

TEST_F (Reselection, SharedIdentifierTakesTheFirstWithAnAddress)
{
    const auto second = serviceOf (peerB, "uuid-shared", "Second");
    list ({ serviceAt ("", "uuid-shared", "First"), second });
    saveDestination ("uuid-shared", "First");
    setProjectPath ("/projects/shared.prj");

    processor.zeroConfServicesChanged();

    expectSameRecord (access.destination(), second);
    ASSERT_TRUE (markerArrivesAt (peerB));
    EXPECT_EQ (requestsReceived (peerB, "/projects/shared.prj"), 1u);
}

struct UnlistedCase
{
    const char* description;
    const char* uuid;
    const char* name;
};

class SavedDestinationNotFound : public Switching,
                                 public ::testing::WithParamInterface<UnlistedCase>
{
};

TEST_P (SavedDestinationNotFound, SwitchesNothingAndAsksForNothing)
{
    // The link is on peer A, and peer B is listed.
    const auto current = serviceOf (peerA, "uuid-a", "Peer A");
    processor.setDestinationService (current);
    ASSERT_TRUE (eventually ([&] { return linkedTo (peerA); }, patience));
    const auto connection = connectionsTo (peerA.address(), 6512);
    list ({ serviceOf (peerB, "uuid-b", "Peer B") });

    saveDestination (GetParam().uuid, GetParam().name);
    setProjectPath ("/projects/unlisted.prj");
    processor.zeroConfServicesChanged();

    expectSameRecord (access.destination(), current);
    EXPECT_EQ (savedDestination(), std::make_pair (juce::String (GetParam().uuid), juce::String (GetParam().name)));

    ASSERT_TRUE (markerArrivesAt (peerA));
    EXPECT_EQ (requestsReceived (peerA, "/projects/unlisted.prj"), 0u);
    // Never disconnected: the same connection still carries the link.
    EXPECT_EQ (connectionsTo (peerA.address(), 6512), connection);
    EXPECT_TRUE (unlinkedFrom (peerB));
}

INSTANTIATE_TEST_SUITE_P (Saved, SavedDestinationNotFound,
                          ::testing::Values (UnlistedCase { "IdentifierNotListed", "uuid-gone", "Peer B" },
                                             // A name alone finds only the local destination.
                                             UnlistedCase { "NoIdentifierAndAnotherName", "", "Peer B" },
                                             UnlistedCase { "LocalNameDiffersInCase", "", "quorvellocaldestinationname" }),
                          byDescription);

// The option as it stands when the destination is found, and when the posted load runs.
struct OptionCase
{
    const char* description;
    bool onWhenFound;
    bool onWhenLoadRuns;
};

class LoadOption : public Switching,
                   public ::testing::WithParamInterface<OptionCase>
{
};

TEST_P (LoadOption, IsReadWhenThePostedLoadRuns)
{
    const auto service = serviceOf (peerA, "uuid-a", "Peer A");
    list ({ service });
    saveDestination ("uuid-a", "Peer A");
    setProjectPath ("/projects/option.prj");
    setLoadOption (GetParam().onWhenFound);

    processor.zeroConfServicesChanged();

    // The switch happens whatever the option.
    expectSameRecord (access.destination(), service);

    setLoadOption (GetParam().onWhenLoadRuns);
    ASSERT_TRUE (markerArrivesAt (peerA));
    EXPECT_EQ (requestsReceived (peerA, "/projects/option.prj"), GetParam().onWhenLoadRuns ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Option, LoadOption,
                          ::testing::Values (OptionCase { "OnThroughout", true, true },
                                             OptionCase { "OffThroughout", false, false },
                                             OptionCase { "SwitchedOffBeforeTheLoadRuns", true, false },
                                             OptionCase { "SwitchedOnBeforeTheLoadRuns", false, true }),
                          byDescription);

TEST (ReselectionOfADestroyedProcessor, PostedLoadDoesNothing)
{
    TestPeer peer;
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    detachDiscovery (*processor);
    processor->zeroConfManager->services = { serviceOf (peer, "uuid-p", "Peer") };
    {
        const std::lock_guard<std::mutex> lock (processor->settingsMutex);
        processor->connectedServiceUUID = "uuid-p";
    }

    processor->zeroConfServicesChanged();
    processor.reset();

    pumpMessagesFor (100);
    EXPECT_TRUE (peer.received().empty());
}
} // namespace
