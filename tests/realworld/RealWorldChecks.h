#pragma once

#include "HostedEditor.h"
#include "QuorvelAudioProcessor.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::test
{
using Clock = std::chrono::steady_clock;

// Discovery polls every 2 s and Avahi's library hands over one event per poll; Avahi
// establishes an announcement in about a second and reports a peer gone about a second
// after it went. Everything the tests wait for comes well within this.
constexpr int patienceMs = 45000;

long long millisecondsBetween (Clock::time_point from, Clock::time_point to);
long long millisecondsSince (Clock::time_point from);

juce::String fromUTF8 (const std::string& text);

/** The processor's record of the destination with this identifier, if it lists one. */
std::optional<ZeroConfService> listedService (const QuorvelAudioProcessor& processor, const std::string& uuid);

/** Dispatches messages until the editor's current project is path. */
bool pumpUntilCurrentProjectIs (HostedEditor& editor, const std::string& path, int timeoutMs = patienceMs);

/** Dispatches messages for the period, or until done() holds, posting one function
    after another to the message thread; returns the longest time one of them waited
    to run. */
long long longestWaitOfPostedFunctionsMs (int periodMs, const std::function<bool()>& done = [] { return false; });
} // namespace quorvel::test
