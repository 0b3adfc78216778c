#include "RealWorldChecks.h"

#include "MessagePump.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace quorvel::test
{
long long millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (to - from).count();
}

long long millisecondsSince (Clock::time_point from) { return millisecondsBetween (from, Clock::now()); }

juce::String fromUTF8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())); }

std::optional<ZeroConfService> listedService (const QuorvelAudioProcessor& processor, const std::string& uuid)
{
    for (const auto& service : processor.zeroConfManager->services)
        if (service.uuid == fromUTF8 (uuid))
            return service;
    return std::nullopt;
}

bool pumpUntilCurrentProjectIs (HostedEditor& editor, const std::string& path, int timeoutMs)
{
    auto& label = editor.currentProjectLabel();
    return pumpMessagesUntil ([&] { return label.getTooltip() == fromUTF8 (path); }, timeoutMs);
}

long long longestWaitOfPostedFunctionsMs (int periodMs, const std::function<bool()>& done)
{
    long long longest = 0;
    const auto end = Clock::now() + std::chrono::milliseconds (periodMs);

    // Every message runs while one of them waits: the next is posted as soon as the last
    // has run, and between the two the message thread runs nothing.
    while (Clock::now() < end && ! done())
    {
        // Shared, so that a function that runs only after the time is up touches nothing gone.
        const auto ran = std::make_shared<std::atomic<bool>> (false);
        const auto posted = Clock::now();
        juce::MessageManager::callAsync ([ran] { *ran = true; });

        pumpMessagesUntil ([&] { return ran->load(); }, periodMs);
        longest = std::max (longest, millisecondsSince (posted));

        // Whatever comes meanwhile waits in the queue, ahead of the next function.
        juce::Thread::sleep (2);
    }

    return longest;
}
} // namespace quorvel::test
