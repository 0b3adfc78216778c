#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "InspectionImage.h"
#include "MessagePump.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

// The framework's Standalone window around the plug-in, as the Standalone build opens
// it, on the X server of scripts/with-test-services.sh: the bar that says the audio
// input is muted must be readable.

namespace
{
juce::Label* findLabel (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;
        if (auto* found = findLabel (*child, text))
            return found;
    }
    return nullptr;
}

TEST (StandaloneNotice, TheMutedInputNoticeIsLightTextOnItsDarkField)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const char* services = std::getenv ("QUORVEL_TEST_SERVICES");
        if (services != nullptr && std::string (services) == "1")
            FAIL() << "no display although the test services are running";
        GTEST_SKIP() << "no display: run under scripts/with-test-services.sh";
    }

    // The plug-in has a stereo input and output, so the window mutes the input and says so.
    auto window = std::make_unique<juce::StandaloneFilterWindow> ("Quorvel", juce::Colours::black, nullptr, false);
    window->setVisible (true);
    quorvel::test::pumpMessagesFor (200);

    auto* notice = findLabel (*window, "Audio input is muted to avoid feedback loop");
    ASSERT_NE (notice, nullptr);
    ASSERT_TRUE (notice->isShowing());

    const auto image = notice->createComponentSnapshot (notice->getLocalBounds(), true, 1.0f);
    const auto field = image.getPixelAt (1, 1);

    // The text is the plug-in's label text, as light as the field is dark.
    float strongest = 0.0f;
    bool labelTextColourFound = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            strongest = juce::jmax (strongest, std::abs (pixel.getPerceivedBrightness() - field.getPerceivedBrightness()));
            labelTextColourFound = labelTextColourFound || pixel == juce::Colour (0xFFE3E3E6u);
        }

    EXPECT_EQ (field, juce::Colour (0xFF0A0A0Bu)) << "the plug-in's label field";
    EXPECT_GT (strongest, 0.7f) << "the text hardly stands out from its field";
    EXPECT_TRUE (labelTextColourFound);

    EXPECT_TRUE (quorvel::test::saveForInspection (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                                                   "standalone-window.png"));
}
} // namespace
