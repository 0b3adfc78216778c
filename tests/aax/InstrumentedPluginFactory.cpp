/*
 * Replaces the plug-in's factory function at link time with a wrapper. The wrapper counts each
 * call and either throws, as the test asks, or forwards to the real factory and counts the
 * processors that run as AAX. The failure mode and counters are atomics shared between the wrapper
 * and the exported controls. The host-name lookup forwards to the bundle's own shared resolver.
 */
#include "InstrumentedPluginFactory.h"

#include "HostNameResolver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <stdexcept>

namespace
{
std::atomic<int> constructionFailure { quorvelConstructNormally };
std::atomic<int> constructionCount { 0 };
std::atomic<int> aaxProcessorCount { 0 };

juce::AudioProcessor* countAAXProcessor (juce::AudioProcessor* processor)
{
    // The wrapper type is read from the processor the real factory returned; other wrapper types
    // are passed on uncounted.
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_AAX)
        ++aaxProcessorCount;
    return processor;
}
} // namespace

// The linker routes the layer's calls of createPluginFilter() here, and the "__real_"
// name to the plug-in's own factory.
extern "C" juce::AudioProcessor* __real__Z18createPluginFilterv();

extern "C" juce::AudioProcessor* __wrap__Z18createPluginFilterv()
{
    ++constructionCount;

    switch (constructionFailure.load())
    {
        case quorvelThrowStdException:   throw std::runtime_error (QUORVEL_INSTRUMENTED_FAILURE_TEXT);
        case quorvelThrowOtherException: throw 42;
        default:                         return countAAXProcessor (__real__Z18createPluginFilterv());
    }
}

void quorvelInstrumentedSetConstructionFailure (int failure) { constructionFailure = failure; }
int quorvelInstrumentedConstructionCount() { return constructionCount.load(); }
int quorvelInstrumentedAAXProcessorCount() { return aaxProcessorCount.load(); }

int quorvelInstrumentedLookUpHostName (const char* hostName)
{
    return HostNameResolver::shared().addressOf (hostName, false, nullptr).known ? 1 : 0;
}
