#include <gtest/gtest.h>

#include "HostedEditor.h"
#include "MessagePump.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"
#include "ValidUtf8.h"
#include "ZeroConfManager.h"

#include "herald/TestHerald.h"

#include <memory>
#include <string>

// Text from outside that is not UTF-8: a peer's project path, a DNS-SD instance name.
// The framework's strings misread such text and write past their buffers, so it is made
// well-formed first, every ill-formed sequence becoming U+FFFD.

namespace
{
const std::string replacement = "\xEF\xBF\xBD";

juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

struct TextCase
{
    const char* description;
    std::string received;
    std::string shown;
};

const auto byDescription = [] (const auto& info) { return std::string (info.param.description); };

//==============================================================================
class ValidUtf8 : public testing::TestWithParam<TextCase>
{
};

TEST_P (ValidUtf8, ReplacesEachIllFormedSequence)
{
    EXPECT_EQ (Zundo::validUtf8 (GetParam().received), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P (
    Texts, ValidUtf8,
    testing::Values (
        TextCase { "Ascii", "/projects/a b.prj", "/projects/a b.prj" },
        TextCase { "WellFormedTwoThreeAndFourBytes", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb9", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb9" },
        TextCase { "LoneContinuationByte", "a\x80z", "a" + replacement + "z" },
        TextCase { "LeadByteAtTheEnd", "a\xe2", "a" + replacement },
        TextCase { "TruncatedSequenceIsOneReplacement", "a\xe2\x82z", "a" + replacement + "z" },
        TextCase { "Overlong", "\xc0\xaf", replacement + replacement },
        TextCase { "Surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        TextCase { "BeyondUnicode", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        TextCase { "InvalidLeadBytes", "\xf8\xff", replacement + replacement },
        TextCase { "ZeroBytesStay", std::string ("a\0b", 3), std::string ("a\0b", 3) }),
    byDescription);

//==============================================================================
// A peer's path that is not UTF-8, as the link hands it to the window.
class PathNotUtf8 : public testing::TestWithParam<TextCase>
{
};

TEST_P (PathNotUtf8, IsShownWithReplacementCharacters)
{
    QuorvelAudioProcessor processor;
    quorvel::test::HostedEditor editor (processor);
    auto& label = editor.currentProjectLabel();

    QuorvelLinkTestAccess (processor).handleIncoming (quorvel::test::transportInfoBytes (GetParam().received));
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return label.getTooltip() == utf8 (GetParam().shown); }, 5000))
        << label.getTooltip();
    EXPECT_EQ (label.getText(), juce::File (utf8 (GetParam().shown)).getFileName());
}

INSTANTIATE_TEST_SUITE_P (
    Paths, PathNotUtf8,
    testing::Values (
        // Found by fuzzing: the label's file name was written past its buffer.
        TextCase { "LoneContinuationByte", "/" + std::string (20, 'x') + "\x80" + std::string (20, 'x') + ".prj",
                   "/" + std::string (20, 'x') + replacement + std::string (20, 'x') + ".prj" },
        TextCase { "LeadByteEndsAFullField", "/" + std::string (254, 'a') + "\xe2", "/" + std::string (254, 'a') + replacement },
        TextCase { "OverlongSlash", "/one\xc0\xaftwo.prj", "/one" + replacement + replacement + "two.prj" }),
    byDescription);

//==============================================================================
// DNS-SD instance names that are not UTF-8, through the test back end.
class InstanceNameNotUtf8 : public testing::TestWithParam<TextCase>
{
};

TEST_P (InstanceNameNotUtf8, SplitsAtTheFirstDoubleColonAfterReplacement)
{
    herald::test::Herald announcer (herald::TEST_DRIVER);
    ASSERT_TRUE (announcer.announce (0, GetParam().received));

    ZeroConfManager manager (herald::TEST_DRIVER);
    manager.startBrowsing();
    ASSERT_EQ (manager.services.size(), 1u);

    const auto& service = manager.services.front();
    EXPECT_EQ (service.uuid + "::" + service.name, utf8 (GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P (
    Names, InstanceNameNotUtf8,
    testing::Values (
        // Found by fuzzing: a lead byte hid the "::" that follows it from the framework.
        TextCase { "LeadBytesBeforeTheSeparator", "\x14hep\x9f\x9b\xa8_po\xf6\xf6\xf6\xf6=o=a::One",
                   "\x14hep" + replacement + replacement + replacement + "_po" + replacement + replacement + replacement + replacement + "=o=a::One" },
        TextCase { "LeadByteAtTheEnd", "5f0c1e9a::Studio\xe2", "5f0c1e9a::Studio" + replacement }),
    byDescription);
} // namespace
