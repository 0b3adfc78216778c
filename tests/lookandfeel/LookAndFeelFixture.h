#pragma once

#include <gtest/gtest.h>

#include "LookAndFeel_Zundo.h"

#include <memory>
#include <string>

namespace quorvel::test
{
/** A fresh look-and-feel installed as the framework's default, as the processor does,
    so that components and fonts made by name find it. The framework's typeface cache is
    emptied on both sides, since it keeps what an earlier default answered for a name. */
class LookAndFeelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        lookAndFeel = std::make_unique<Zundo::LookAndFeel_Zundo>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        lookAndFeel.reset();
    }

    std::unique_ptr<Zundo::LookAndFeel_Zundo> lookAndFeel;
};

/** Colours compared as ARGB text, so that a failure prints both in hexadecimal. */
inline std::string argb (juce::uint32 colour)
{
    return juce::String::toHexString (colour).paddedLeft ('0', 8).toUpperCase().toStdString();
}

inline std::string argb (juce::Colour colour)
{
    return argb (colour.getARGB());
}

inline std::string pixelAt (const juce::Image& image, int x, int y)
{
    return argb (image.getPixelAt (x, y));
}
} // namespace quorvel::test
