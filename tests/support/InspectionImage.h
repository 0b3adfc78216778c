#pragma once

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <iostream>

// Needs QUORVEL_TEST_ARTIFACTS_DIR, the folder of the build where a run leaves pictures.

namespace quorvel::test
{
/** Leaves the image as a PNG file of this name in the build's test artefacts, for a
    person to look at what a test drew. */
inline testing::AssertionResult saveForInspection (const juce::Image& image, const juce::String& fileName)
{
    const auto directory = juce::File (QUORVEL_TEST_ARTIFACTS_DIR);
    if (! directory.createDirectory())
        return testing::AssertionFailure() << "cannot make " << directory.getFullPathName();

    const auto file = directory.getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        return testing::AssertionFailure() << "cannot write " << file.getFullPathName();

    std::cout << "written to " << file.getFullPathName() << std::endl;
    return testing::AssertionSuccess();
}
} // namespace quorvel::test
