#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "MessagePump.h"
#include "PublishUntilShown.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelAudioProcessorEditor.h"
#include "QuorvelLinkTestAccess.h"
#include "TestPeer.h"

#include <memory>
#include <string>

namespace
{
using namespace std::chrono_literals;
using quorvel::test::Bytes;
using quorvel::test::HostedEditor;
using quorvel::test::TestPeer;

constexpr auto patience = 10s;
constexpr int patienceMs = 10000;

//==============================================================================
// Outgoing: what arrives at a peer, byte by byte.
class OutgoingMessages : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (quorvel::test::linkProcessorToPeer (processor, peer)); }

    void setConnectedProject (const std::string& utf8Path)
    {
        const std::lock_guard<std::mutex> lock (processor.settingsMutex);
        processor.connectedProjectPath = juce::String::fromUTF8 (utf8Path.data(), (int) utf8Path.size());
    }

    std::optional<Bytes> nextMessageOfSize (std::size_t size)
    {
        return peer.waitForMessage ([size] (const Bytes& m) { return m.size() == size; }, patience);
    }

    TestPeer peer;
    QuorvelAudioProcessor processor;
};

TEST_F (OutgoingMessages, PeriodicMessageIsTheTwoBytes05A0AndTheTimerRunsEvery3000ms)
{
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_EQ (processor.getTimerInterval(), 3000);

    processor.timerCallback();
    EXPECT_EQ (nextMessageOfSize (2), (Bytes { 0x05, 0xA0 }));
}

struct PathCase
{
    const char* name;
    std::string path;
};

class ConnectedProjectRequest : public OutgoingMessages,
                                public testing::WithParamInterface<PathCase>
{
};

// The message written out by hand: code, the first 256 bytes of the path, zero bytes
// to the end of the field, flag 1, reserved 0.
Bytes expectedRequest (const std::string& path)
{
    Bytes expected { 0x07, 0xA0 };
    for (std::size_t i = 0; i < 256; ++i)
        expected.push_back (i < path.size() ? static_cast<std::uint8_t> (path[i]) : 0);
    expected.push_back (1);
    expected.push_back (0);
    return expected;
}

TEST_P (ConnectedProjectRequest, IsByteExact)
{
    setConnectedProject (GetParam().path);
    processor.loadConnectedProject();

    const auto message = nextMessageOfSize (260);
    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (*message, expectedRequest (GetParam().path));
}

std::string pathOfLength (std::size_t length)
{
    std::string path = "/projects/";
    path += std::string (length - path.size() - 4, 'p');
    return path + ".prj";
}

INSTANTIATE_TEST_SUITE_P (
    Paths, ConnectedProjectRequest,
    testing::Values (
        PathCase { "Empty", "" },
        PathCase { "Bytes255", pathOfLength (255) },
        PathCase { "Bytes256", pathOfLength (256) },
        PathCase { "Bytes300CutTo256", pathOfLength (300) },
        // UTF-8, not Latin-1 or UTF-16; and a cut at 256 bytes may split a character.
        PathCase { "Utf8", "/Projekte/\xc3\x9c" "bung \xe2\x80\x93 \xce\x94.prj" },
        PathCase { "Utf8CharacterAcrossByte256", std::string (255, 'a') + "\xc3\xa9" }),
    [] (const testing::TestParamInfo<PathCase>& p) { return std::string (p.param.name); });

//==============================================================================
// Incoming: what the peer publishes, against the open editor's current-project label.

// Records every text the label is given, so that a message whose effect a later one
// overwrites still shows.
class RecordedText : public juce::Value::ValueSource
{
public:
    juce::var getValue() const override { return current; }
    void setValue (const juce::var& newValue) override
    {
        current = newValue;
        history.add (newValue.toString());
    }

    juce::var current;
    juce::StringArray history;
};

struct IncomingCase
{
    const char* name;
    Bytes message;
    bool shown;
    juce::String text;
    juce::String tooltip;
};

Bytes resized (Bytes message, std::size_t size)
{
    message.resize (size, 0x41);
    return message;
}

Bytes withCode (Bytes message, std::uint8_t first, std::uint8_t second)
{
    message[0] = first;
    message[1] = second;
    return message;
}

const std::string pathFilling256 = "/" + std::string (251, 'x') + ".prj";

class IncomingTransportInfo : public testing::TestWithParam<IncomingCase>
{
protected:
    void SetUp() override
    {
        // The peer's publisher drops messages until the subscription has arrived.
        ASSERT_TRUE (quorvel::test::linkUntilShown (access, peer, label));

        label.getTextValue().referTo (juce::Value (recorded.get()));
        label.setText ("preset", juce::dontSendNotification);
        label.setTooltip ("/preset");
        recorded->history.clear();
    }

    TestPeer peer;
    QuorvelAudioProcessor processor;
    QuorvelLinkTestAccess access { processor };
    quorvel::test::HostedEditor editor { processor };
    juce::Label& label = editor.currentProjectLabel();
    juce::ReferenceCountedObjectPtr<RecordedText> recorded { new RecordedText() };
};

TEST_P (IncomingTransportInfo, SetsTheCurrentProjectLabelOnlyForATransportInfoMessage)
{
    const auto& c = GetParam();
    peer.publish (c.message);

    if (c.shown)
    {
        EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return label.getTooltip() == c.tooltip; }, patienceMs))
            << "tooltip: " << label.getTooltip();
        EXPECT_EQ (label.getText(), c.text);
        return;
    }

    // Messages arrive in order, so once one that is shown has come, the one before it
    // has been dealt with; the label must not have taken any text in between.
    peer.publishTransportInfo ("/sentinel/after");
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return label.getTooltip() == "/sentinel/after"; }, patienceMs));
    // A late copy of the set-up's own message may still land on a slow machine.
    auto shown = recorded->history;
    shown.removeString ("ready");
    EXPECT_EQ (shown, juce::StringArray ("after"));
}

INSTANTIATE_TEST_SUITE_P (
    Messages, IncomingTransportInfo,
    testing::Values (
        IncomingCase { "ZeroBytes", {}, false, {}, {} },
        IncomingCase { "PeriodicMessage", { 0x05, 0xA0 }, false, {}, {} },
        IncomingCase { "Bytes259", resized (quorvel::test::transportInfoBytes ("/short/message"), 259), false, {}, {} },
        IncomingCase { "Bytes261", resized (quorvel::test::transportInfoBytes ("/long/message"), 261), false, {}, {} },
        IncomingCase { "Bytes260WithCodeA005", withCode (quorvel::test::transportInfoBytes ("/wrong/code"), 0x05, 0xA0), false, {}, {} },
        IncomingCase { "Bytes260StartingA007", withCode (quorvel::test::transportInfoBytes ("/swapped/code"), 0xA0, 0x07), false, {}, {} },
        IncomingCase { "OneTwoThree", quorvel::test::transportInfoBytes ("/one/two/three"), true, "three", "/one/two/three" },
        IncomingCase { "NoZeroByteInThePathField", quorvel::test::transportInfoBytes (pathFilling256), true,
                       juce::String (std::string (251, 'x') + ".prj"), juce::String (pathFilling256) },
        IncomingCase { "FirstPathByteZero", quorvel::test::transportInfoBytes (""), true, "", "" },
        IncomingCase { "FlagAndReservedBytesDoNotMatter", quorvel::test::transportInfoBytes ("/any/flag.prj", 0x00, 0xff), true,
                       "flag.prj", "/any/flag.prj" },
        IncomingCase { "Utf8Path", quorvel::test::transportInfoBytes ("/Projekte/\xc3\x9c" "bung.prj"), true,
                       juce::String::fromUTF8 ("\xc3\x9c" "bung.prj"), juce::String::fromUTF8 ("/Projekte/\xc3\x9c" "bung.prj") }),
    [] (const testing::TestParamInfo<IncomingCase>& p) { return std::string (p.param.name); });

//==============================================================================
// The function that the receive task posts, against what happened before it ran.
class PostedProjectUpdate : public testing::Test
{
protected:
    void receive (const std::string& path) { QuorvelLinkTestAccess (*processor).handleIncoming (quorvel::test::transportInfoBytes (path)); }
    void runPostedFunctions() { quorvel::test::pumpMessagesFor (50); }

    std::unique_ptr<QuorvelAudioProcessor> processor = std::make_unique<QuorvelAudioProcessor>();
};

TEST_F (PostedProjectUpdate, WithNoEditorOpenNothingIsKeptForALaterEditor)
{
    receive ("/one/two/three");

    // Opened before anything posted could run: there must be nothing to run.
    HostedEditor editor (*processor);
    runPostedFunctions();
    EXPECT_EQ (editor.currentProjectLabel().getText(), "");
    EXPECT_EQ (editor.currentProjectLabel().getTooltip(), "");
}

TEST_F (PostedProjectUpdate, EditorClosedBeforeItRunsChangesNothing)
{
    auto editor = std::make_unique<HostedEditor> (*processor);
    receive ("/one/two/three");
    editor.reset();
    runPostedFunctions();

    editor = std::make_unique<HostedEditor> (*processor);
    runPostedFunctions();
    EXPECT_EQ (editor->currentProjectLabel().getText(), "");
}

TEST_F (PostedProjectUpdate, LooksTheEditorUpWhenItRuns)
{
    auto editor = std::make_unique<HostedEditor> (*processor);
    receive ("/one/two/three");
    editor.reset();

    // Keep the closed editor's memory taken, so that the new one lives elsewhere and a
    // function that kept the old pointer would miss it.
    std::unique_ptr<char[]> closedEditorsPlace (new char[sizeof (QuorvelAudioProcessorEditor)]);
    editor = std::make_unique<HostedEditor> (*processor);
    runPostedFunctions();

    EXPECT_EQ (editor->currentProjectLabel().getText(), "three");
    EXPECT_EQ (editor->currentProjectLabel().getTooltip(), "/one/two/three");
}

TEST_F (PostedProjectUpdate, ProcessorDestroyedBeforeItRunsDoesNothing)
{
    auto editor = std::make_unique<HostedEditor> (*processor);
    receive ("/one/two/three");
    editor.reset();
    processor.reset();

    // A function that kept a plain pointer may find this processor in the old one's
    // place and show the path in its editor, or crash.
    auto next = std::make_unique<QuorvelAudioProcessor>();
    HostedEditor nextEditor (*next);
    runPostedFunctions();
    EXPECT_EQ (nextEditor.currentProjectLabel().getTooltip(), "");
}
} // namespace
