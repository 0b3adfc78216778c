#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
 #define QUORVEL_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QUORVEL_TESTS_UNDER_ASAN 1
 #endif
#endif

#if QUORVEL_TESTS_UNDER_ASAN
 #include <fontconfig/fontconfig.h>
 #include <sanitizer/lsan_interface.h>
#endif

namespace
{
// The framework loads the X libraries itself and unloads them at exit, before the leak
// check runs: whatever they keep in their own static data (cursor themes, resource
// databases) would then be reported as lost, with no module left to name. Loading them
// once more, never to be unloaded, leaves that memory where the check can see it.
void keepTheXLibrariesLoaded()
{
#if QUORVEL_TESTS_UNDER_ASAN
    for (const auto* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrandr.so.2" })
        dlopen (name, RTLD_LAZY | RTLD_NODELETE);
#endif
}

// fontconfig loses a block of its own each time it parses its configuration, which it
// does when the look-and-feel first asks for the installed fonts. Parsed here first,
// with the leak check looking away, it is the configuration used from then on.
void loadTheFontConfiguration()
{
#if QUORVEL_TESTS_UNDER_ASAN
    __lsan_disable();
    FcInit();
    __lsan_enable();
#endif
}
} // namespace

// Every JUCE test runs with the framework's GUI support started on its main thread,
// which therefore is the message thread, as in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    keepTheXLibrariesLoaded();
    loadTheFontConfiguration();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
