#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QuorvelAudioProcessor;
struct ZeroConfService;
namespace juce { class String; }

namespace quorvel::fuzz
{
// Every fuzz target starts the framework's GUI support before its first input (this
// library's LLVMFuzzerInitialize), on the thread that runs the inputs, which so becomes
// the message thread, as a host's main thread is. It is kept for the life of the process:
// fuzzing ends with exit(), and nothing is torn down under what lives as long.

/** One processor for the life of the process, made at its first use (constructing one
    per input would cost far more than the input). */
QuorvelAudioProcessor& processorForTheProcess();

/** Runs whatever has been posted to the message thread until nothing is left. */
void dispatchPendingMessages();

/** Text from outside as the plug-in reads it: made well-formed UTF-8 first. */
juce::String outsideText (const std::string& bytes);

/** Fails unless the record is its instance name split at the first "::". */
void checkSplitName (const ZeroConfService& service, const std::string& instance);

/** Stops the process the way a crash does, so that the fuzzer keeps the input. */
[[noreturn]] void fail (const char* what);
} // namespace quorvel::fuzz
