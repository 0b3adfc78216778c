/*
 * Checks the look-and-feel's fixed colour table from outside: every listed identifier must be
 * specified and answer its ARGB value, its own four identifiers must keep their fixed numbers, a
 * bare component must reach the table, and tooltip colours and identifiers left out of the table
 * must match a plain LookAndFeel_V4. Each test reads colours through the fixture's lookAndFeel,
 * and all compare through argb so that failures print readable values.
 */
#include "LookAndFeelFixture.h"

#include <iterator>

namespace
{
using quorvel::test::argb;
using quorvel::test::LookAndFeelTest;
using Zundo::LookAndFeel_Zundo;

// One expected row: the identifier as the int that findColour takes, and the colour as 0xAARRGGBB.
struct ColourEntry
{
    int id;
    juce::uint32 colour;
};

// Identifiers as numbers, so that a wrong identifier constant fails too.
constexpr ColourEntry expectedTable[] = {
    { static_cast<int> (0xC1B44D5Cu), 0xFF2E2E33 }, { static_cast<int> (0x716D4AB5u), 0xFFD4D4D6 },
    { static_cast<int> (0x64AB51D7u), 0xFF959595 }, { static_cast<int> (0xD5E9DB03u), 0xFF53535C },
    { 0x1000280, 0xFF0A0A0B }, { 0x1000281, 0xFFE3E3E6 }, { 0x1000282, 0x00000000 },
    { 0x1000283, 0xFF3B3B3B }, { 0x1000284, 0xFFFFFFFF }, { 0x1000285, 0xFF5C5C5C },
    { 0x1000200, 0xFF0A0A0B }, { 0x1000205, 0xFF53535C }, { 0x1000201, 0xFFE3E3E6 },
    { 0x1000A00, 0xFFD4D4D6 }, { 0x1000B00, 0xFF53535C }, { 0x1000C00, 0xFF131314 },
    { 0x1000E00, 0xFF959595 }, { 0x1000700, 0xFF53535C }, { 0x1000600, 0xFFD4D4D6 },
    { 0x1000800, 0xFF53535C }, { 0x1000900, 0xFFD4D4D6 }, { 0x1001400, 0xFFCCCCCC },
    { 0x1001700, 0x00000000 }, { 0x1001500, 0xFF000000 }, { 0x1001200, 0xFF181818 },
    { 0x1001300, 0xFFD8D8D8 }, { 0x1001310, 0xFF2080EB }, { 0x1000100, 0xFF252529 },
    { 0x1000101, 0xFF15608F }, { 0x1000102, 0xFF959595 }, { 0x1000103, 0xFF1C1C1F },
    { 0x1006501, 0xFFD4D4D6 }, { 0x1000400, 0xFF186EA3 },
};

TEST_F (LookAndFeelTest, EveryTableIdentifierAnswersItsColour)
{
    // Fixes the row count, so a row dropped or added by mistake fails here rather than passing
    // quietly.
    static_assert (std::size (expectedTable) == 33);

    for (const auto& entry : expectedTable)
    {
        SCOPED_TRACE (argb (static_cast<juce::uint32> (entry.id)));
        // Being specified is checked apart from the value, which matters for the two rows whose
        // colour is fully transparent.
        EXPECT_TRUE (lookAndFeel->isColourSpecified (entry.id));
        EXPECT_EQ (argb (lookAndFeel->findColour (entry.id)), argb (entry.colour));
    }
}

TEST_F (LookAndFeelTest, OwnIdentifiersHaveTheirFixedValues)
{
    // The casts keep the bits of each unsigned literal; values above 0x7FFFFFFF wrap to negative
    // ints, as the identifiers themselves are ints.
    EXPECT_EQ (LookAndFeel_Zundo::backgroundColourId, static_cast<int> (0xC1B44D5Cu));
    EXPECT_EQ (LookAndFeel_Zundo::headingTextColourId, static_cast<int> (0x716D4AB5u));
    EXPECT_EQ (LookAndFeel_Zundo::secondaryTextColourId, static_cast<int> (0x64AB51D7u));
    EXPECT_EQ (LookAndFeel_Zundo::separatorColourId, static_cast<int> (0xD5E9DB03u));
}

TEST_F (LookAndFeelTest, ComponentsWithoutColoursOfTheirOwnFindTheTable)
{
    // With no parent and no look-and-feel of its own, a JUCE component asks the default
    // look-and-feel, so these colours come from the table only while the fixture's look-and-feel
    // is the default.
    juce::Component editorLike;
    EXPECT_EQ (argb (editorLike.findColour (LookAndFeel_Zundo::backgroundColourId)), argb (0xFF2E2E33u));
    EXPECT_EQ (argb (editorLike.findColour (juce::Label::backgroundColourId)), argb (0xFF0A0A0Bu));
}

TEST_F (LookAndFeelTest, TooltipColoursAreTheDarkSchemes)
{
    // A fresh LookAndFeel_V4 gives the reference, since its default constructor uses the dark
    // colour scheme.
    juce::LookAndFeel_V4 base;
    for (const int id : std::initializer_list<int> { juce::TooltipWindow::backgroundColourId,
                           juce::TooltipWindow::textColourId,
                           juce::TooltipWindow::outlineColourId })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (argb (lookAndFeel->findColour (id)), argb (base.findColour (id)));
    }
}

TEST_F (LookAndFeelTest, ColoursOutsideTheTableAreTheDarkSchemes)
{
    // These four stand for identifiers that the table leaves to the base class.
    juce::LookAndFeel_V4 base;
    for (const int id : std::initializer_list<int> { juce::ResizableWindow::backgroundColourId,
                           juce::TextEditor::highlightColourId,
                           juce::ComboBox::buttonColourId,
                           juce::ToggleButton::tickColourId })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (argb (lookAndFeel->findColour (id)), argb (base.findColour (id)));
    }
}
} // namespace
