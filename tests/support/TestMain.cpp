#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Every JUCE test runs with the framework's GUI support started on its main thread,
// which therefore is the message thread, as in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
