/*
 * Checks the block the processor saves and restores: its exact bytes and escaping, which blocks a
 * restore accepts or turns away, and what the restore's follow-up does and on which thread. Helper
 * functions build blocks from settings text, with an optional false length field, and read the
 * text back. ObservedProcessor wraps the real processor so that each follow-up, which calls
 * zeroConfServicesChanged(), raises a counter and notes whether it ran off the message thread.
 * Each test stores known settings, restores a block, and compares the settings and the counter
 * before and after.
 */
#include <gtest/gtest.h>

#include "LinkObservation.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "SavedSettings.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The XML declaration that every saved text starts with, shared by the writer's expected output
// and the hand-built blocks.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Builds a one-element document such as `<?xml ...?> <QuorvelSettings a="1"/>`; with no attributes
// there is no space before the slash, and a different root name lets the tests probe root
// matching.
std::string settingsText (const std::string& attributes, const std::string& root = "QuorvelSettings")
{
    // The declaration and the root element are joined by one space, as in the processor's own
    // output.
    return declaration + " <" + root + (attributes.empty() ? "" : " ") + attributes + "/>";
}

// "VC2!", the length field (the text's length unless given), the text, a zero byte.
Bytes blockOf (const std::string& text, std::optional<std::uint32_t> lengthField = {})
{
    // The length field defaults to the text's byte count, so a well-formed block has a field equal
    // to its total size minus nine.
    return quorvel::test::withLengthField (quorvel::test::stateBlock (text),
                                           lengthField.value_or (static_cast<std::uint32_t> (text.size())));
}

// Skips the eight header bytes and drops the final zero byte; any block shorter than nine bytes
// has no text and gives an empty string.
std::string textOf (const juce::MemoryBlock& block)
{
    // For a 188-byte block this copies the 179 bytes from offset 8 up to, but not including, the
    // last byte.
    return block.getSize() < 9 ? std::string() : std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// The escaping the saved text uses for attribute values: printable ASCII stands for
// itself except for four named entities and the circumflex and backquote; everything
// else is a decimal character reference.
std::string escapedAsWritten (const juce::String& value)
{
    // Works on whole code points, not UTF-8 bytes: "é" (U+00E9) becomes "&#233;", and a four-byte
    // character gives one reference with its full value.
    std::string escaped;
    for (auto t = value.getCharPointer(); ! t.isEmpty();)
    {
        // getAndAdvance decodes one code point and moves past all of its bytes, so the loop ends
        // at the string's terminating null.
        const auto c = static_cast<std::uint32_t> (t.getAndAdvance());
        switch (c)
        {
            case '"': escaped += "&quot;"; break;
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default:
                // Space through tilde pass through except '^' and '`', which become "&#94;" and
                // "&#96;"; tab, CR, LF and DEL fall outside the range and become references.
                if (c >= 0x20 && c <= 0x7e && c != '^' && c != '`')
                    escaped += static_cast<char> (c);
                else
                    escaped += "&#" + std::to_string (c) + ";";
        }
    }
    return escaped;
}

using Settings = quorvel::test::SavedSettings;

// The real processor, counting the follow-ups of its restores: each one calls the
// processor's own zeroConfServicesChanged(). Its discovery list is the test's.
class ObservedProcessor : public QuorvelAudioProcessor
{
public:
    // The counter is held by reference, so it must outlive the processor, as the fixture's member
    // order and the destroyed-processor test arrange.
    explicit ObservedProcessor (int& followUpCounter) : followUps (followUpCounter)
    {
        // Detached from real discovery, so the tests set zeroConfManager->services themselves and
        // no network change calls the follow-up.
        quorvel::test::detachDiscovery (*this);
    }

    void zeroConfServicesChanged() override
    {
        ++followUps;
        // Sticky once set: one call off the message thread keeps it true for the rest of the
        // processor's life.
        ranOnAnotherThread = ranOnAnotherThread || ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        // The base follow-up still runs, so linking to a listed destination behaves as in the real
        // processor.
        QuorvelAudioProcessor::zeroConfServicesChanged();
    }

    void store (const Settings& s) { quorvel::test::storeSettings (*this, s); }
    Settings settings() { return quorvel::test::savedSettingsOf (*this); }
    Bytes saved() { return quorvel::test::savedBlockOf (*this); }

    // The two-argument form lets a case pass a size other than the block's, such as 0, 8 or -1, or
    // one that leaves out the final zero byte.
    void restore (const Bytes& block) { restore (block, static_cast<int> (block.size())); }
    void restore (const Bytes& block, int size) { setStateInformation (block.data(), size); }

    // A reference, so a second ObservedProcessor used for a round trip can count into its own
    // variable without touching the fixture's counter.
    int& followUps;
    bool ranOnAnotherThread = false;
};

class SavedSettings : public ::testing::Test
{
protected:
    // Declared before processor so that the counter is set to zero before the processor binds its
    // reference to it.
    int followUps = 0;
    ObservedProcessor processor { followUps };
};

//==============================================================================
TEST_F (SavedSettings, DefaultBlockIsTheDocumented188Bytes)
{
    // Every attribute is present with its default value: empty texts, version 1, and the
    // automatic-open option on.
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <QuorvelSettings version="1" connectedServiceName="" )"
                             R"(connectedServiceUUID="" connectedProjectPath="" openConnectedProjectAutomatically="1"/>)";
    // The four magic bytes, then the little-endian length field: 188 bytes in all, less 8 header
    // bytes and the final zero, leaves 179 (0xB3) for the text.
    Bytes expected { 0x56, 0x43, 0x32, 0x21, 0xB3, 0x00, 0x00, 0x00 };
    expected.insert (expected.end(), text.begin(), text.end());
    expected.push_back (0);
    ASSERT_EQ (expected.size(), 188u);

    EXPECT_EQ (processor.saved(), expected);

    // The block replaces whatever the host's memory block held.
    juce::MemoryBlock reused (4096, true);
    // A 4096-byte block full of 0x55: if the processor appended to it or wrote only part of it,
    // the comparison below would see the old bytes or a size other than 188.
    reused.fillWith (0x55);
    processor.getStateInformation (reused);
    EXPECT_EQ (Bytes (static_cast<const std::uint8_t*> (reused.getData()),
                      static_cast<const std::uint8_t*> (reused.getData()) + reused.getSize()),
               expected);
}

TEST_F (SavedSettings, ValuesAreEscapedAsTheWriterDoesAndComeBackUnchanged)
{
    // Every printable ASCII character, so each one passes through the escaping rule in the path.
    std::string printable;
    for (char c = 0x20; c <= 0x7e; ++c)
        printable += c;

    // Tab, line breaks, DEL, and characters of two, three and four UTF-8 bytes.
    const auto path = juce::String::fromUTF8 (("/Users/zo\xC3\xAB/Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC/"
                                                "\xF0\x9D\x84\x9E\t\r\n\x7f" + printable).c_str());
    // The quotes, angle brackets, ampersand, circumflex and backquote in the UUID and name hit
    // each special case of the escaping; false checks that the option is written as "0".
    const Settings written { "4D6F-\"uuid\"", "Studio <A> & B's `^`", path, false };
    processor.store (written);

    const auto block = processor.saved();
    // The text alone, without the 8-byte header and the trailing zero, for comparison with the
    // expected attribute text.
    const std::string text (block.begin() + 8, block.end() - 1);
    EXPECT_EQ (text, declaration + " <QuorvelSettings version=\"1\" connectedServiceName=\"" + escapedAsWritten (written.name)
                         + "\" connectedServiceUUID=\"" + escapedAsWritten (written.uuid)
                         + "\" connectedProjectPath=\"" + escapedAsWritten (written.path)
                         + "\" openConnectedProjectAutomatically=\"0\"/>");
    // A fixed expected fragment, so a fault shared by the writer and escapedAsWritten still shows:
    // for example U+1D11E is written as "&#119070;", one reference, not four byte values.
    EXPECT_NE (text.find ("zo&#235;/Caf&#233; &#8212; &#26085;&#26412;/&#119070;&#9;&#13;&#10;&#127;"), std::string::npos);
    EXPECT_EQ (block.back(), 0);
    // Rebuilds the little-endian length field from bytes 4 to 7 and checks that it counts only the
    // text.
    EXPECT_EQ (block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24, static_cast<int> (block.size()) - 9);

    int otherFollowUps = 0;
    // A fresh processor with its own counter, so the round trip cannot pass on values left in the
    // first processor.
    ObservedProcessor restored (otherFollowUps);
    restored.restore (block);
    EXPECT_EQ (restored.settings(), written);
}

TEST_F (SavedSettings, LocalDestinationIsSavedWithoutItsIdentifier)
{
    // A UUID given together with the exact local destination name.
    processor.store ({ "uuid-of-this-machine", Zundo::kLocalDestinationName, "/local.prj", true });
    const auto block = processor.saved();
    // The saved text carries an empty UUID attribute for the local destination, whatever UUID was
    // stored.
    EXPECT_NE (textOf (juce::MemoryBlock (block.data(), block.size())).find ("connectedServiceUUID=\"\""), std::string::npos);

    int otherFollowUps = 0;
    ObservedProcessor restored (otherFollowUps);
    restored.restore (block);
    // After the restore only the UUID is lost; the name, path and option survive.
    EXPECT_EQ (restored.settings(), (Settings { "", Zundo::kLocalDestinationName, "/local.prj", true }));

    // Only the exact name stands for the local destination.
    processor.store ({ "uuid-other", Zundo::kLocalDestinationName.toLowerCase(), "", true });
    // The lower-cased name is not taken for the local destination, so its UUID is saved and comes
    // back.
    restored.restore (processor.saved());
    EXPECT_EQ (restored.settings().uuid, "uuid-other");
}

//==============================================================================
struct RestoreCase
{
    const char* description;
    Bytes block;
    // Empty means the restore is passed the block's full byte count.
    std::optional<int> size; // the block's own size unless given
};

// Values unlike any that a case carries, so a partial restore would show up as a changed field.
const Settings kept { "uuid-kept", "Kept", "/kept.prj", false };

TEST_F (SavedSettings, RejectedBlocksChangeNothingAndStartNoFollowUp)
{
    const auto valid = blockOf (settingsText (R"(connectedServiceUUID="u" connectedServiceName="n" )"
                                              R"(connectedProjectPath="/p" openConnectedProjectAutomatically="1")"));
    const auto text = settingsText (R"(connectedServiceUUID="u" connectedServiceName="n")");
    auto otherMagic = blockOf (text);
    // Changes the third magic byte and leaves the rest of the block valid, so only the magic check
    // can turn it away.
    otherMagic[2] = '1';

    // The first three cases use a valid block with a size that is too small or negative, so only
    // the size check can reject them. The rest cover a bad length field, text that stops partway
    // through, extra text after the element, and a root other than QuorvelSettings.
    const std::vector<RestoreCase> cases {
        { "EmptyBlock", valid, 0 },
        { "EightBytes", valid, 8 },
        { "NegativeSize", valid, -1 },
        { "OtherMagic", otherMagic, {} },
        { "NoMagicAtAll", Bytes (text.begin(), text.end()), {} },
        { "LengthZero", blockOf (text, 0u), {} },
        { "LengthWithItsTopBitSet", blockOf (text, 0x80000000u), {} },
        { "LengthMinusOne", blockOf (text, 0xFFFFFFFFu), {} },
        { "TextStartsWithAZeroByte", blockOf (std::string (1, '\0') + text), {} },
        { "LengthCutsTheText", blockOf (text, static_cast<std::uint32_t> (text.size() - 10)), {} },
        { "CutAfterAValue", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u")"), {} },
        { "CutAfterAValueAndASpace", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u" )"), {} },
        { "CutInsideAValue", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u)"), {} },
        { "CutAfterTheRootName", blockOf (declaration + R"( <QuorvelSettings)"), {} },
        { "CutAfterTheSlash", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u"/)"), {} },
        { "CutInsideAChild", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u"><child)"), {} },
        { "UnclosedRoot", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID="u">)"), {} },
        { "CutAfterAnEqualsSign", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID=)"), {} },
        { "MissingEquals", blockOf (declaration + R"( <QuorvelSettings connectedServiceUUID "u"/>)"), {} },
        { "SomethingAfterTheElement", blockOf (settingsText (R"(connectedServiceUUID="u")") + " x"), {} },
        { "DeclarationOnly", blockOf (declaration), {} },
        { "AnotherPluginsRoot", blockOf (settingsText (R"(connectedServiceUUID="u")", "OtherSettings")), {} },
        { "RootWithAPrefix", blockOf (settingsText (R"(connectedServiceUUID="u")", "QuorvelSettingsV2")), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Re-stored on each pass, so a case that changed the settings cannot hide a later one that
        // would have.
        processor.store (kept);
        const auto followUpsBefore = followUps;

        processor.restore (c.block, c.size.value_or (static_cast<int> (c.block.size())));
        // Gives a follow-up posted to the message thread time to run before the counter is read,
        // so a rejected block that posted one would still be caught.
        quorvel::test::pumpMessagesFor (5);

        EXPECT_EQ (processor.settings(), kept);
        EXPECT_EQ (followUps, followUpsBefore);
    }
}

struct AcceptedCase
{
    const char* description;
    Bytes block;
    // The option's value before the restore; the cases that leave the option out show that it is
    // then kept, not reset.
    bool optionBefore;
    Settings expected;
    // Empty means the restore is passed the block's full byte count.
    std::optional<int> size = {};
};

TEST_F (SavedSettings, AcceptedBlocksStoreTheirValuesAndStartTheFollowUp)
{
    const std::string all = R"(connectedServiceUUID="u" connectedServiceName="n" connectedProjectPath="/p")";
    const auto withOption = [&] (const std::string& value) {
        return blockOf (settingsText (all + R"( openConnectedProjectAutomatically=")" + value + "\""));
    };
    const auto full = settingsText (R"(version="1" )" + all + R"( openConnectedProjectAutomatically="1")");

    // Together the cases show that the root name is matched without regard to case while attribute
    // names must match exactly, that any version is accepted, and that missing texts become empty.
    // The option is true when its first character after leading white space is 1, t, T, y or Y, so
    // "x1" and "2" give false. A length field past the block's end is read only as far as the
    // block goes, and the text stops at a zero byte.
    const std::vector<AcceptedCase> cases {
        { "FullBlock", blockOf (full), false, { "u", "n", "/p", true } },
        { "RootDiffersInCase", blockOf (settingsText (all, "quorvelSETTINGS")), true, { "u", "n", "/p", true } },
        { "AttributeNameDiffersInCase",
          blockOf (settingsText (R"(connectedServiceUuid="u" connectedServiceName="n" connectedProjectPath="/p")")), true,
          { "", "n", "/p", true } },
        { "VersionTwo", blockOf (settingsText (R"(version="2" )" + all)), true, { "u", "n", "/p", true } },
        { "NoVersion", blockOf (settingsText (all)), true, { "u", "n", "/p", true } },
        { "MissingTextsAreEmptied", blockOf (settingsText (R"(openConnectedProjectAutomatically="1")")), false, { "", "", "", true } },
        { "NoOptionLeavesItOn", blockOf (settingsText (all)), true, { "u", "n", "/p", true } },
        { "NoOptionLeavesItOff", blockOf (settingsText (all)), false, { "u", "n", "/p", false } },
        { "OptionOne", withOption ("1"), false, { "u", "n", "/p", true } },
        { "OptionTrue", withOption ("true"), false, { "u", "n", "/p", true } },
        { "OptionCapitalT", withOption ("T"), false, { "u", "n", "/p", true } },
        { "OptionSmallY", withOption ("y"), false, { "u", "n", "/p", true } },
        { "OptionCapitalY", withOption ("Yes"), false, { "u", "n", "/p", true } },
        { "OptionSpaceThenYes", withOption (" yes"), false, { "u", "n", "/p", true } },
        { "OptionTabThenOne", withOption ("&#9;1"), false, { "u", "n", "/p", true } },
        { "OptionZero", withOption ("0"), true, { "u", "n", "/p", false } },
        { "OptionFalse", withOption ("false"), true, { "u", "n", "/p", false } },
        { "OptionNo", withOption ("no"), true, { "u", "n", "/p", false } },
        { "OptionEmpty", withOption (""), true, { "u", "n", "/p", false } },
        { "OptionTwo", withOption ("2"), true, { "u", "n", "/p", false } },
        { "OptionLetterThenOne", withOption ("x1"), true, { "u", "n", "/p", false } },
        { "LengthBeyondTheBlock", blockOf (full, static_cast<std::uint32_t> (full.size() + 1000)), false, { "u", "n", "/p", true } },
        { "WhiteSpaceAfterTheElement", blockOf (full + " \r\n\t"), false, { "u", "n", "/p", true } },
        { "TextEndsAtAZeroByte", blockOf (full + std::string (1, '\0') + "<unparsable"), false, { "u", "n", "/p", true } },
        { "NoTerminatingZeroInTheSizeGiven", blockOf (full), false, { "u", "n", "/p", true },
          static_cast<int> (full.size() + 8) },
        { "ChildrenAndOtherAttributesIgnored",
          blockOf (declaration + R"( <QuorvelSettings extra="x" )" + all + R"(><child connectedServiceUUID="c"/>text</QuorvelSettings>)"),
          true, { "u", "n", "/p", true } },
        { "EscapedValues",
          blockOf (settingsText (R"(connectedServiceName="A &amp; B &lt;&quot;&gt;" connectedProjectPath="/&#233;t&#xE9;.prj")")),
          true, { "", "A & B <\">", juce::String::fromUTF8 ("/\xC3\xA9t\xC3\xA9.prj"), true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Keeps the kept texts but sets the option from the case, so a block that leaves the
        // option out keeps this value.
        processor.store ({ kept.uuid, kept.name, kept.path, c.optionBefore });
        const auto followUpsBefore = followUps;

        processor.restore (c.block, c.size.value_or (static_cast<int> (c.block.size())));

        EXPECT_EQ (processor.settings(), c.expected);
        // On the message thread the follow-up runs before the restore returns.
        EXPECT_EQ (followUps, followUpsBefore + 1);
    }
    // Every follow-up above ran on the test's thread, which is the message thread.
    EXPECT_FALSE (processor.ranOnAnotherThread);
}

//==============================================================================
// The host's block ends where its memory ends: reading one byte past it faults.
class BlockAtTheEndOfMemory
{
public:
    // Maps two pages and makes the second unreadable, then copies the block so that its last byte
    // is the last byte of the first page. The block must be no larger than one page.
    explicit BlockAtTheEndOfMemory (const Bytes& block)
        : pageSize (static_cast<std::size_t> (::sysconf (_SC_PAGESIZE))),
          mapping (::mmap (nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        auto* pages = static_cast<std::uint8_t*> (mapping);
        ::mprotect (pages + pageSize, pageSize, PROT_NONE);
        // With a 4096-byte page and a 150-byte block, start is at offset 3946 and the block ends
        // at 4095.
        start = pages + pageSize - block.size();
        std::memcpy (start, block.data(), block.size());
    }

    // Unmaps both pages, including the protected one.
    ~BlockAtTheEndOfMemory() { ::munmap (mapping, 2 * pageSize); }

    const std::uint8_t* data() const { return start; }

    // Not copyable: a copy would unmap the same pages a second time.
    BlockAtTheEndOfMemory (const BlockAtTheEndOfMemory&) = delete;
    BlockAtTheEndOfMemory& operator= (const BlockAtTheEndOfMemory&) = delete;

private:
    std::size_t pageSize;
    void* mapping;
    std::uint8_t* start = nullptr;
};

TEST_F (SavedSettings, BlockEndingInTheFirstByteOfACharacterIsNotReadPastItsEnd)
{
    const auto text = settingsText (R"(connectedServiceUUID="u" connectedServiceName="n" connectedProjectPath="/p")");

    struct Case
    {
        const char* description;
        std::string text;
    };
    const std::vector<Case> cases {
        // The length field covers every byte, and no zero byte follows.
        { "TwoByteLeadInsideAValue", declaration + R"( <QuorvelSettings connectedProjectPath="caf)" + "\xC3" },
        { "ThreeByteLeadAfterTheElement", text + "\xE2" },
        { "FourByteLeadAfterTheElement", text + "\xF0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        processor.store (kept);

        // Each text ends in the lead byte of a multibyte character, with no continuation bytes
        // after it.
        auto block = blockOf (c.text);
        // Removes the final zero byte, so the last byte of the block is that lead byte, and the
        // byte after it lies on the unreadable page.
        block.pop_back();
        const BlockAtTheEndOfMemory host (block);
        // A read past the block's end faults here, so the test fails by crashing, not with an
        // assertion.
        processor.setStateInformation (host.data(), static_cast<int> (block.size()));

        // Nothing that follows the element is a whole text.
        EXPECT_EQ (processor.settings(), kept);
    }
}

//==============================================================================
TEST_F (SavedSettings, RestoreOnAHostThreadPostsTheFollowUpAndASaveBeforeItWritesTheRestoredValues)
{
    // Lists a destination whose UUID matches the block's, so the follow-up has something to link
    // to.
    processor.zeroConfManager->services = { ZeroConfService { "uuid-restored", "Restored", 6512, "restored-host", "127.1.0.9", false } };
    const Settings restored { "uuid-restored", "Restored", "/restored.prj", false };
    const auto block = blockOf (settingsText (R"(connectedServiceUUID="uuid-restored" connectedServiceName="Restored" )"
                                              R"(connectedProjectPath="/restored.prj" openConnectedProjectAutomatically="0")"));
    QuorvelLinkTestAccess access (processor);

    Bytes savedOnTheHostThread;
    // Stands for the host calling setStateInformation off the message thread; saving right after,
    // on the same thread, shows the stored values are already in place.
    std::thread host ([&] {
        processor.restore (block);
        savedOnTheHostThread = processor.saved();
    });
    host.join();

    // The follow-up was posted to the message thread, not run on the host thread, so none has run
    // yet.
    EXPECT_EQ (followUps, 0);
    // The saved attributes come out in the writer's order, name before UUID, whatever their order
    // in the restored block.
    EXPECT_EQ (savedOnTheHostThread,
               blockOf (settingsText (R"(version="1" connectedServiceName="Restored" connectedServiceUUID="uuid-restored" )"
                                      R"(connectedProjectPath="/restored.prj" openConnectedProjectAutomatically="0")")));
    // No link yet: linking happens in the follow-up.
    EXPECT_TRUE (access.destination().uuid.isEmpty());

    // The follow-up runs on the message thread, where it finds the listed destination.
    EXPECT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return followUps == 1; }, 5000));
    EXPECT_FALSE (processor.ranOnAnotherThread);
    EXPECT_EQ (access.destination().uuid, "uuid-restored");
    EXPECT_EQ (processor.settings(), restored);
}

TEST_F (SavedSettings, RestoreBeforeDiscoveryLeavesTheLinkAndTheFoundDestinationGetsTheRequest)
{
    quorvel::test::TestPeer peer;
    QuorvelLinkTestAccess access (processor);
    // The link's sockets must be ready before the request to the peer can be sent and checked.
    ASSERT_TRUE (access.waitForSockets (std::chrono::seconds (10)));

    processor.restore (blockOf (settingsText (R"(connectedServiceUUID="uuid-later" connectedServiceName="Later" )"
                                              R"(connectedProjectPath="/saved/song.prj" openConnectedProjectAutomatically="1")")));
    // The discovery list is empty, so the follow-up finds no destination to link to, but the saved
    // UUID stays stored for later.
    EXPECT_TRUE (access.destination().uuid.isEmpty());

    // Discovery reports the peer, and tells the processor as it does after every change.
    processor.zeroConfManager->services = { quorvel::test::serviceOf (peer, "uuid-later", "Later") };
    // Called directly, as discovery does after every change; this also counts as a follow-up.
    processor.zeroConfServicesChanged();

    EXPECT_EQ (access.destination().uuid, "uuid-later");
    // The saved project path reaches the peer once the destination is found, because the restored
    // option was "1".
    EXPECT_TRUE (quorvel::test::requestArrives (peer, "/saved/song.prj"));
}

TEST (SavedSettingsOfADestroyedProcessor, PendingFollowUpDoesNothing)
{
    // Declared before the processor, so the counter outlives it.
    int followUps = 0;
    auto processor = std::make_unique<ObservedProcessor> (followUps);
    const auto block = blockOf (settingsText (R"(connectedServiceUUID="u")"));

    // A restore on another thread posts its follow-up to the message thread and returns without
    // running it.
    std::thread host ([&] { processor->restore (block); });
    host.join();
    // Destroys the processor while its follow-up is still waiting in the queue.
    processor.reset();

    // Runs the message queue; the follow-up posted by the destroyed processor runs no code of that
    // processor, so the counter stays at zero.
    quorvel::test::pumpMessagesFor (100);
    EXPECT_EQ (followUps, 0);
}
} // namespace
