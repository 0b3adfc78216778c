/*
 * Shared helpers for the fuzz targets: one processor kept for the whole process, draining the
 * message queue, turning outside bytes into text, checking a record against its instance name, and
 * aborting when a property breaks.
 */
#include "FuzzSupport.h"

#include "QuorvelAudioProcessor.h"
#include "ValidUtf8.h"
#include "ZeroConfService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace juce
{
// JUCE's Linux message loop step; returns false when nothing was pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quorvel::fuzz
{
QuorvelAudioProcessor& processorForTheProcess()
{
    // Allocated with new and never deleted, so no destructor runs when the process exits.
    static auto* processor = new QuorvelAudioProcessor();
    return *processor;
}

void dispatchPendingMessages()
{
    // Each step dispatches one message; the loop ends when a step finds nothing pending.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

juce::String outsideText (const std::string& bytes)
{
    const auto valid = Zundo::validUtf8 (bytes);
    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}

void checkSplitName (const ZeroConfService& service, const std::string& instance)
{
    const auto name = outsideText (instance);
    // Instance "a::b::c" must give uuid "a" and name "b::c", which join back to it; a name without
    // "::" must equal the uuid alone.
    const auto joined = name.contains ("::") ? service.uuid + "::" + service.name : service.uuid;

    if (joined != name)
    {
        std::cerr << "instance \"" << name << "\", uuid \"" << service.uuid << "\", name \"" << service.name << "\"\n";
        fail ("a record is not its instance name split at the first \"::\"");
    }
}

void fail (const char* what)
{
    std::fprintf (stderr, "property broken: %s\n", what);
    std::abort();
}
} // namespace quorvel::fuzz

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never deleted, so GUI support stays up until exit.
    static auto* juceSupport = new juce::ScopedJuceInitialiser_GUI();
    (void) juceSupport;
    return 0;
}
