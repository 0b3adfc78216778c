#include "FuzzSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace juce
{
// JUCE's Linux message loop step; returns false when nothing was pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quorvel::fuzz
{
void startMessageThread()
{
    static auto* juceSupport = new juce::ScopedJuceInitialiser_GUI();
    (void) juceSupport;
}

void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

void fail (const char* what)
{
    std::fprintf (stderr, "property broken: %s\n", what);
    std::abort();
}
} // namespace quorvel::fuzz
