// What a peer publishes, handed to the receive task's handler with and without the
// plug-in window open. The first byte says whether the window is open; the rest is the
// message. A transport-information message shows its path in the open window (made
// well-formed UTF-8); anything else leaves the window as it was.

#include "FuzzSupport.h"
#include "HostedEditor.h"
#include "QuorvelAudioProcessor.h"
#include "QuorvelLinkTestAccess.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
std::unique_ptr<quorvel::test::HostedEditor>& editor()
{
    static auto* instance = new std::unique_ptr<quorvel::test::HostedEditor>();
    return *instance;
}

// The path as the message format defines it, read here independently of the plug-in.
bool expectedPath (const std::uint8_t* message, std::size_t size, juce::String& path)
{
    if (size != 260 || message[0] != 0x07 || message[1] != 0xA0)
        return false;

    const auto* field = reinterpret_cast<const char*> (message + 2);
    std::size_t length = 0;
    while (length < 256 && field[length] != 0)
        ++length;

    path = quorvel::fuzz::outsideText (std::string (field, length));
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const bool windowOpen = (data[0] & 1) != 0;
    auto& window = editor();

    if (windowOpen && window == nullptr)
        window = std::make_unique<quorvel::test::HostedEditor> (quorvel::fuzz::processorForTheProcess());
    else if (! windowOpen && window != nullptr)
        window.reset();

    if (window != nullptr)
    {
        window->currentProjectLabel().setText ("before", juce::dontSendNotification);
        window->currentProjectLabel().setTooltip ("/before");
    }

    const quorvel::test::Bytes message (data + 1, data + size);
    QuorvelLinkTestAccess (quorvel::fuzz::processorForTheProcess()).handleIncoming (message);
    quorvel::fuzz::dispatchPendingMessages();

    if (window == nullptr)
        return 0;

    auto& label = window->currentProjectLabel();
    juce::String path;

    if (expectedPath (message.data(), message.size(), path))
    {
        if (label.getTooltip() != path)
            quorvel::fuzz::fail ("the tooltip is not the path received");
        if (label.getText() != juce::File (path).getFileName())
            quorvel::fuzz::fail ("the label is not the path's file name");
    }
    else if (label.getTooltip() != "/before" || label.getText() != "before")
    {
        quorvel::fuzz::fail ("a message that is no transport information changed the window");
    }

    return 0;
}
