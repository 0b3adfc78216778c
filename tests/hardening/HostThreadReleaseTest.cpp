#include <gtest/gtest.h>

#include "DnssdTest.h"
#include "HostNameResolver.h"
#include "MessagePump.h"
#include "MessageThreadPause.h"
#include "QuorvelAudioProcessor.h"
#include "SavedState.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// A host may release an instance on a thread of its own while discovery, on the message
// thread, polls, takes in a look-up's answer or tells the instance of an event, and while
// a timer's callback has been handed out.

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int discoveryPatienceMs = 30000;

// Stands between the discovery manager and the processor and counts what reaches it. It
// outlives the processor, so that a call after the release is counted instead of reaching
// freed memory; slow ones take their time, so that the release comes while one is under
// way.
struct CountingDelegate : public ZeroConfManager::Delegate
{
    CountingDelegate (QuorvelAudioProcessor& p, std::chrono::milliseconds pause) : processor (p), slowness (pause) {}

    void zeroConfServicesChanged() override
    {
        if (processorReleased)
        {
            ++callsAfterRelease;
            return;
        }

        underWay = true;
        std::this_thread::sleep_for (slowness);
        processor.zeroConfServicesChanged();
        ended = Clock::now();
        ++notifications;
    }

    QuorvelAudioProcessor& processor;
    const std::chrono::milliseconds slowness;
    std::atomic<bool> underWay { false };
    std::atomic<int> notifications { 0 };
    std::atomic<bool> processorReleased { false };
    std::atomic<int> callsAfterRelease { 0 };
    Clock::time_point ended;
};

struct Release
{
    Clock::time_point began;
    Clock::time_point ended;
};

// Releases the processor on a thread of the host's once ready() holds, while the message
// thread goes on dispatching; returns when the release has returned.
Release releaseOnAHostThread (std::unique_ptr<QuorvelAudioProcessor>& processor, const std::function<bool()>& ready)
{
    std::atomic<bool> released { false };
    Release release;

    std::thread host ([&] {
        const auto deadline = Clock::now() + std::chrono::milliseconds (discoveryPatienceMs);
        while (! ready() && Clock::now() < deadline)
            std::this_thread::sleep_for (1ms);

        release.began = Clock::now();
        processor.reset();
        release.ended = Clock::now();
        released = true;
    });

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return released.load(); }, 2 * discoveryPatienceMs));
    host.join();
    return release;
}

// The processor's discovery, through the real daemon, for a service type of the case's
// own, so that what other tests announce does not reach it and what it announces reaches
// no other test.
void discoverPrivately (QuorvelAudioProcessor& processor, ZeroConfManager::Delegate& delegate, const std::string& type)
{
    processor.zeroConfManager = std::make_unique<ZeroConfManager> (juce::String (type));
    processor.zeroConfManager->setDelegate (&delegate);
    processor.zeroConfManager->startBrowsing();
}

bool lists (const ZeroConfManager& manager, const std::string& uuid)
{
    for (const auto& service : manager.services)
        if (service.uuid == juce::String (uuid))
            return true;
    return false;
}

// Counts the notifications of a manager that no processor owns.
struct Witness : public ZeroConfManager::Delegate
{
    void zeroConfServicesChanged() override { ++notifications; }
    std::atomic<int> notifications { 0 };
};

using HostThreadRelease = herald_tests::DnssdTest;

TEST_F (HostThreadRelease, WaitsForTheNotificationUnderWayAndNoneComesAfterIt)
{
    const auto type = herald_tests::uniqueType ('r');
    const auto uuid = herald_tests::uniqueName ("released");
    auto processor = std::make_unique<QuorvelAudioProcessor>();
    // Found, it is switched to: the notification uses the saved texts and the sockets.
    quorvel::test::restoreState (*processor, juce::String (uuid), "Released Peer", "/released/project.prj");

    CountingDelegate slow (*processor, 300ms);
    discoverPrivately (*processor, slow, type);
    // A second manager browses the same type: it shows what discovery reports after the
    // release, which the released instance must not hear of.
    Witness witness;
    ZeroConfManager witnessManager { juce::String (type) };
    witnessManager.setDelegate (&witness);
    witnessManager.startBrowsing();

    // At an address that no test's peer binds.
    auto publisher = herald_tests::publishFromShell (type, uuid + "::Released Peer", { "herald_port=6512", "herald_host=127.0.0.9." });

    const auto release = releaseOnAHostThread (processor, [&] { return slow.underWay.load(); });
    slow.processorReleased = true;
    ASSERT_TRUE (slow.underWay);
    const auto notifications = slow.notifications.load();
    EXPECT_GE (notifications, 1);
    EXPECT_LT (release.began, slow.ended) << "the release began after the notification had ended: it showed nothing";
    EXPECT_LE (slow.ended, release.ended) << "released while the notification was still using the processor";

    // Events that discovery reports after the release: the witness hears of them, the
    // released instance does not.
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return lists (witnessManager, uuid); }, discoveryPatienceMs));
    const auto witnessed = witness.notifications.load();
    const auto laterUuid = herald_tests::uniqueName ("released-later");
    auto later = herald_tests::publishFromShell (type, laterUuid + "::Later Peer", { "herald_port=6512", "herald_host=127.0.0.9." });
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return lists (witnessManager, laterUuid); }, discoveryPatienceMs));
    later.reset();
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return ! lists (witnessManager, laterUuid); }, discoveryPatienceMs));

    EXPECT_GE (witness.notifications.load(), witnessed + 2);
    EXPECT_EQ (slow.notifications.load(), notifications);
    EXPECT_EQ (slow.callsAfterRelease.load(), 0);
}

// Told on whichever thread the answer comes; counts.
struct CountingResolverClient : public HostNameResolver::Client
{
    void answerArrived() override { ++answers; }
    std::atomic<int> answers { 0 };
};

// The answer of a look-up under way at the release reaches the message thread later,
// when the instance that asked has gone.
TEST_F (HostThreadRelease, AnAnswerThatArrivesAfterTheReleaseIsLeftAlone)
{
    const auto type = herald_tests::uniqueType ('g');
    const auto ghostHost = herald_tests::uniqueName ("released-ghost") + ".local";
    const auto uuid = herald_tests::uniqueName ("released-ghost");
    auto ghost = herald_tests::publishFromShell (type, uuid + "::Gone Room",
                                                 { "herald_port=6512", "herald_host=" + ghostHost + "." });

    auto processor = std::make_unique<QuorvelAudioProcessor>();
    CountingDelegate counting (*processor, 0ms);
    discoverPrivately (*processor, counting, type);
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return lists (*processor->zeroConfManager, uuid); },
                                                   discoveryPatienceMs));

    // Another asker of the same name, which is still there when the answer comes.
    const auto other = std::make_shared<CountingResolverClient>();
    ASSERT_FALSE (HostNameResolver::shared().addressOf (ghostHost, false, other).known) << "answered already";

    releaseOnAHostThread (processor, [] { return true; });
    counting.processorReleased = true;

    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return HostNameResolver::shared().addressOf (ghostHost, false, nullptr).known; }, discoveryPatienceMs));
    // The answer is taken in on the message thread, by a posted function.
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return other->answers.load() > 0; }, discoveryPatienceMs))
        << "the other asker was not told";
    quorvel::test::pumpMessagesFor (200);

    EXPECT_EQ (other->answers.load(), 1);
    EXPECT_EQ (counting.callsAfterRelease.load(), 0) << "the released instance's discovery took the answer in";
}

//==============================================================================
// The framework's timer thread hands a callback out and only then calls it, with its lock
// let go. A release on a host thread while the message thread is on its way into a
// callback, or inside one, must wait for that callback to end, however late the message
// thread is.

// Holds the first callback at its entry until let go, as a message thread is that the
// framework has just handed the callback to, and records when it returned.
struct CallbackGate
{
    std::atomic<bool> entered { false };
    std::atomic<bool> letGo { false };
    // Set before it is let go when the release did not wait: the callback then ends at
    // once, without touching what is gone.
    std::atomic<bool> ownerGone { false };
    Clock::time_point heldOneReturned; // message thread only

    template <typename Callback>
    void pass (Callback&& ownersCallback)
    {
        if (entered.exchange (true))
        {
            ownersCallback();
            return;
        }

        while (! letGo)
            std::this_thread::sleep_for (1ms);
        if (! ownerGone)
            ownersCallback();
        heldOneReturned = Clock::now();
    }
};

struct HeldDiscovery : public ZeroConfManager
{
    HeldDiscovery (const juce::String& type, CallbackGate& g) : ZeroConfManager (type), gate (g) {}

    void timerCallback() override
    {
        gate.pass ([this] { ZeroConfManager::timerCallback(); });
    }

    CallbackGate& gate;
};

struct HeldProcessor : public QuorvelAudioProcessor
{
    explicit HeldProcessor (CallbackGate& g) : gate (g) {}

    void timerCallback() override
    {
        gate.pass ([this] { QuorvelAudioProcessor::timerCallback(); });
    }

    CallbackGate& gate;
};

// A release on a host thread holds the message thread between two messages, but waits at
// most 5 s for it to come.
constexpr auto releasesPatience = 5s;

// What the host releases, and so which guards stand between the release and the callback;
// and how long the message thread stays in the callback. Held past the release's patience,
// only the timer's own stop keeps the release from going on.
struct HeldTimerCase
{
    const char* name;
    std::function<std::shared_ptr<void> (CallbackGate&)> make;
    std::chrono::milliseconds held = 300ms;
};

void PrintTo (const HeldTimerCase& tested, std::ostream* out)
{
    *out << tested.name << " (held " << tested.held.count() << " ms)";
}

class ReleaseWhileATimerCallbackIsHandedOut : public herald_tests::DnssdTest,
                                              public testing::WithParamInterface<HeldTimerCase>
{
};

TEST_P (ReleaseWhileATimerCallbackIsHandedOut, WaitsForItAndItRunsOnALiveInstance)
{
    CallbackGate gate;
    auto released = GetParam().make (gate);

    std::atomic<bool> releaseDone { false };
    std::atomic<bool> releasedWhileHeld { false };
    Clock::time_point releaseEnded;

    std::thread host ([&] {
        const auto deadline = Clock::now() + std::chrono::milliseconds (discoveryPatienceMs);
        while (! gate.entered && Clock::now() < deadline)
            std::this_thread::sleep_for (1ms);

        std::thread release ([&] {
            released.reset();
            releaseEnded = Clock::now();
            releaseDone = true;
        });

        // Long enough for a release that does not wait to have freed everything.
        std::this_thread::sleep_for (GetParam().held);
        releasedWhileHeld = releaseDone.load();
        gate.ownerGone = releasedWhileHeld.load();
        gate.letGo = true;
        release.join();
    });

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return releaseDone.load(); },
                                                   2 * discoveryPatienceMs + static_cast<int> (GetParam().held.count())));
    host.join();

    ASSERT_TRUE (gate.entered) << "no callback came";
    EXPECT_FALSE (releasedWhileHeld) << "released while the message thread was on its way into a callback";
    EXPECT_GE (std::chrono::duration_cast<std::chrono::microseconds> (releaseEnded - gate.heldOneReturned).count(), 0)
        << "microseconds from the held callback's return to the end of the release";
}

std::shared_ptr<void> processorWithHeldDiscovery (CallbackGate& gate)
{
    auto processor = std::make_shared<QuorvelAudioProcessor>();
    processor->zeroConfManager = std::make_unique<HeldDiscovery> (juce::String (herald_tests::uniqueType ('h')), gate);
    processor->zeroConfManager->setDelegate (processor.get());
    processor->zeroConfManager->startBrowsing();
    return processor;
}

std::shared_ptr<void> processorWithHeldTimer (CallbackGate& gate, bool discoveryGone)
{
    auto processor = std::make_shared<HeldProcessor> (gate);
    // With discovery gone before the release, nothing of discovery's stands between the
    // release and the callback: only the processor's hold and its timer's stop do.
    if (discoveryGone)
        processor->zeroConfManager.reset();
    processor->startTimer (10);
    return processor;
}

std::shared_ptr<void> discoveryAlone (CallbackGate& gate)
{
    auto discovery = std::make_shared<HeldDiscovery> (juce::String (herald_tests::uniqueType ('j')), gate);
    discovery->startBrowsing();
    return discovery;
}

std::shared_ptr<void> processorWithHeldTimerAndDiscovery (CallbackGate& gate) { return processorWithHeldTimer (gate, false); }

// A message thread late past the release's patience: a loaded machine, or a host's
// message thread busy elsewhere between the framework's hand-out and the call.
constexpr auto pastThePatience = std::chrono::duration_cast<std::chrono::milliseconds> (releasesPatience + 1s);

INSTANTIATE_TEST_SUITE_P (
    HostThreadRelease, ReleaseWhileATimerCallbackIsHandedOut,
    testing::Values (HeldTimerCase { "DiscoveryPoll", processorWithHeldDiscovery },
                     HeldTimerCase { "PeriodicMessage", processorWithHeldTimerAndDiscovery },
                     HeldTimerCase { "PeriodicMessageWithDiscoveryGone",
                                     [] (CallbackGate& gate) { return processorWithHeldTimer (gate, true); } },
                     HeldTimerCase { "DiscoveryPollOfAManagerAlone", discoveryAlone },
                     HeldTimerCase { "DiscoveryPollHeldPastThePatience", processorWithHeldDiscovery, pastThePatience },
                     HeldTimerCase { "PeriodicMessageHeldPastThePatience", processorWithHeldTimerAndDiscovery, pastThePatience },
                     HeldTimerCase { "DiscoveryPollOfAManagerAloneHeldPastThePatience", discoveryAlone, pastThePatience }),
    [] (const testing::TestParamInfo<HeldTimerCase>& tested) { return std::string (tested.param.name); });

// Instances released on hosts' threads, several at once, while their timers fire on the
// message thread as fast as it dispatches them. (A host makes them where it likes too,
// but the framework's default look-and-feel, which the constructor installs, belongs to
// the message thread.) It asserts only that every release ends: what a callback that ran
// on a released instance would break is freed memory, which this case leaves to
// ThreadSanitizer and AddressSanitizer to see (the concurrency label runs under both);
// the cases above show, one guard at a time, that no callback is left under way.
TEST_F (HostThreadRelease, ManyInstancesReleasedOnHostThreadsWhileTheirTimersFire)
{
    constexpr int rounds = 6;
    constexpr int instancesPerRound = 4;
    int released = 0;

    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> done { 0 };
        std::vector<std::thread> hosts;

        for (int i = 0; i < instancesPerRound; ++i)
        {
            auto processor = std::make_shared<std::unique_ptr<QuorvelAudioProcessor>> (std::make_unique<QuorvelAudioProcessor>());
            (*processor)->startTimer (1);

            hosts.emplace_back ([processor, &done, delay = std::chrono::milliseconds (3 + (7 * (round + i)) % 25)] {
                std::this_thread::sleep_for (delay);
                processor->reset();
                ++done;
            });
        }

        EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return done.load() == instancesPerRound; }, discoveryPatienceMs));
        for (auto& host : hosts)
            host.join();

        released += done.load();
    }

    EXPECT_EQ (released, rounds * instancesPerRound);
    quorvel::test::pumpMessagesFor (100);
}

//==============================================================================
// A host whose message thread waits for the thread that releases its instances (joins
// it, or waits for a lock that thread holds, as hosts do when a project closes): the
// message thread comes for none of the releases.
TEST_F (HostThreadRelease, InstancesReleasedWhileTheMessageThreadWaitsForTheReleasingThreadWaitForItOnceAtMost)
{
    // How long a release waits for a message thread that does not come, and what three
    // releases take besides, on a loaded machine or under a sanitizer.
    constexpr auto patience = 5s;
    constexpr auto releasesThemselves = 2s;

    std::vector<std::unique_ptr<QuorvelAudioProcessor>> processors;
    for (int i = 0; i < 3; ++i)
        processors.push_back (std::make_unique<QuorvelAudioProcessor>());
    quorvel::test::pumpMessagesFor (100);

    const auto began = Clock::now();
    std::thread host ([&] { processors.clear(); });
    host.join();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - began).count();

    EXPECT_LT (tookMs, std::chrono::milliseconds (patience + releasesThemselves).count())
        << "milliseconds for three releases while the message thread waited for them";

    // Once it runs messages again, a release on another thread holds it again.
    quorvel::test::pumpMessagesFor (100);
    std::atomic<bool> held { false };
    std::atomic<bool> paused { false };
    std::thread other ([&] {
        const MessageThreadPause pause;
        held = pause.holdsMessageThread();
        paused = true;
    });
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return paused.load(); },
                                                   static_cast<int> (std::chrono::milliseconds (2 * patience).count())));
    other.join();
    EXPECT_TRUE (held) << "a pause after the message thread was back did not wait for it";
}

//==============================================================================
// An instance's fonts share the framework's font library with everything the message
// thread draws, and its look-and-feel is the default one that windows draw with until it
// goes. Released on a host thread while the message thread draws names, the instance lets
// its fonts and its look-and-feel go only between two of the message thread's messages.
TEST_F (HostThreadRelease, InstancesReleasedWhileTheMessageThreadDrawsNamesInSeveralScripts)
{
    constexpr int instances = 24;
    const juce::StringArray names { juce::String::fromUTF8 ("Studio B"),
                                    juce::String::fromUTF8 ("\xd7\xa1\xd7\x98\xd7\x95\xd7\x93\xd7\x99\xd7\x95 \xd7\x91"),
                                    juce::String::fromUTF8 ("\xe9\x8c\xb2\xe9\x9f\xb3\xe5\xae\xa4 B"),
                                    juce::String::fromUTF8 ("\xce\xa3\xcf\x84\xce\xbf\xcf\x8d\xce\xbd\xcf\x84\xce\xb9\xce\xbf"),
                                    juce::String::fromUTF8 ("\xd0\xa1\xd1\x82\xd1\x83\xd0\xb4\xd0\xb8\xd1\x8f") };
    // The instance's own faces, which the default look-and-feel hands out; letters they
    // lack come from installed fonts.
    const juce::StringArray families { "Assistant", "Share-Tech", "Assistant Bold" };

    // Drawn in messages of their own, one after another, as a window's paints are. Each
    // name finds its typeface anew, as a busy window's many fonts make the framework's
    // small typeface cache do, so that the look-and-feel is asked every time.
    int drawings = 0;
    bool drawPosted = false;
    const auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 480, 32, true);
        juce::Graphics g (image);
        for (const auto& family : families)
            for (const auto& name : names)
            {
                juce::Typeface::clearTypefaceCache();
                g.setFont (juce::Font (family, 16.0f, juce::Font::plain));
                g.drawSingleLineText (name, 2, 22);
            }
        ++drawings;
        drawPosted = false;
    };
    // A drawing is posted as soon as the last one has run, while the thread dispatches.
    const auto drawUntil = [&] (const std::function<bool()>& done)
    {
        return quorvel::test::pumpMessagesUntil ([&]
        {
            if (! drawPosted)
            {
                drawPosted = true;
                juce::MessageManager::callAsync (draw);
            }
            return done();
        }, discoveryPatienceMs);
    };

    // Each made on the message thread, where it becomes the default look-and-feel, and
    // released on a host's thread while the drawing goes on.
    for (int i = 0; i < instances; ++i)
    {
        auto processor = std::make_unique<QuorvelAudioProcessor>();
        const auto drawnBefore = drawings;
        ASSERT_TRUE (drawUntil ([&] { return drawings > drawnBefore; }));

        std::atomic<bool> released { false };
        std::thread host ([&] {
            processor.reset();
            released = true;
        });
        EXPECT_TRUE (drawUntil ([&] { return released.load(); }));
        host.join();
    }

    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return ! drawPosted; }, discoveryPatienceMs));
    EXPECT_GT (drawings, instances);
}
} // namespace
