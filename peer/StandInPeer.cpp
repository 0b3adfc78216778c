#include "StandInPeer.h"

#include "LinkMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace
{
std::string hex (std::uint8_t byte)
{
    // Five bytes hold the four characters of "\xNN" and the terminating null; byte 0x1b, for
    // example, gives "\x1b".
    char text[5];
    std::snprintf (text, sizeof (text), "\\x%02x", byte);
    return text;
}

// Paths come from the network: control characters, C0 and the UTF-8 form of C1, are
// shown escaped rather than sent to the terminal.
std::string printable (const std::string& bytes)
{
    std::string result;

    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto byte = static_cast<std::uint8_t> (bytes[i]);
        // At the end of the string this is zero, which lies outside 0x80..0x9f, so a trailing 0xc2
        // is copied unchanged.
        const auto next = i + 1 < bytes.size() ? static_cast<std::uint8_t> (bytes[i + 1]) : std::uint8_t { 0 };

        // Backslash and quote are escaped so that a quoted path in the output cannot be confused
        // with an escape or end early.
        if (byte == '\\' || byte == '"')
            result += std::string ("\\") + static_cast<char> (byte);
        else if (byte < 0x20 || byte == 0x7f)
            result += hex (byte);
        else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f)
        {
            // A C1 control is 0xc2 followed by 0x80..0x9f in UTF-8, so both bytes are escaped and
            // the second is skipped; "c2 9b" becomes "\xc2\x9b", while "c2 a9" is copied as is.
            result += hex (byte) + hex (next);
            ++i;
        }
        else
            result += static_cast<char> (byte);
    }

    return result;
}

std::string hexDump (const void* data, std::size_t size)
{
    // Only the first 16 bytes are written; a longer message gets " ..." after them, and an empty
    // one gives an empty string.
    constexpr std::size_t shown = 16;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::string result;

    for (std::size_t i = 0; i < std::min (size, shown); ++i)
    {
        // " %02x" needs three characters and the null.
        char text[4];
        std::snprintf (text, sizeof (text), " %02x", bytes[i]);
        result += text;
    }

    return size > shown ? result + " ..." : result;
}

void closeWithoutLinger (zmq::socket_t& socket)
{
    try
    {
        // With a linger of zero, close drops unsent messages instead of making the context's
        // teardown wait for them. If setting the option throws, the error is swallowed so that
        // close still runs and the destructor does not throw.
        socket.set (zmq::sockopt::linger, 0);
    }
    catch (const zmq::error_t&)
    {
    }
    socket.close();
}
} // namespace

StandInPeer::StandInPeer (Options peerOptions, std::ostream& out)
    : options (std::move (peerOptions)),
      output (out),
      receiver (context, zmq::socket_type::sub),
      publisher (context, zmq::socket_type::pub)
{
    // An empty subscription prefix accepts every message the plug-in publishes.
    receiver.set (zmq::sockopt::subscribe, "");
    bind (receiver, Zundo::kPeerReceivePort);
    bind (publisher, Zundo::kPeerPublishPort);
}

StandInPeer::~StandInPeer()
{
    closeWithoutLinger (receiver);
    closeWithoutLinger (publisher);
}

void StandInPeer::bind (zmq::socket_t& socket, int port)
{
    const auto endpoint = Zundo::linkEndpoint (options.address, port);

    try
    {
        socket.bind (endpoint);
    }
    catch (const zmq::error_t& error)
    {
        // Rethrown as BindError with the endpoint in the text, so that main can say which address
        // and port failed.
        throw BindError ("cannot bind " + endpoint + ": " + error.what());
    }
}

void StandInPeer::run (const std::atomic<bool>& stop)
{
    using Clock = std::chrono::steady_clock;

    output << "stand-in peer: receiving on " << Zundo::linkEndpoint (options.address, Zundo::kPeerReceivePort)
           << ", publishing on " << Zundo::linkEndpoint (options.address, Zundo::kPeerPublishPort)
           << ", current project \"" << printable (options.projectPath) << "\"" << std::endl;

    // Published once before the loop, so a plug-in that is already connected sees the project
    // without waiting a whole interval.
    publishCurrentProject();
    auto nextPublish = Clock::now() + options.publishInterval;

    zmq::pollitem_t item { receiver.handle(), 0, ZMQ_POLLIN, 0 };

    while (! stop)
    {
        // Negative once the publication is overdue. It is clamped to zero below, because ZeroMQ
        // treats a negative poll timeout as "wait forever".
        const auto untilPublish = std::chrono::duration_cast<std::chrono::milliseconds> (nextPublish - Clock::now());

        try
        {
            if (zmq::poll (&item, 1, std::max (untilPublish, std::chrono::milliseconds (0))) > 0)
                receiveOne();
        }
        catch (const zmq::error_t& error)
        {
            // A signal (the stop request, as a rule) interrupts the poll; anything
            // else is a fault of the machine that no retry would mend.
            if (error.num() != EINTR)
                throw;
        }

        // Checked after every poll, whether it timed out, received a message or was interrupted by
        // a signal.
        if (Clock::now() >= nextPublish)
        {
            publishCurrentProject();
            // Scheduled from now rather than from the missed deadline, so a late round does not
            // set off a burst of catch-up publications.
            nextPublish = Clock::now() + options.publishInterval;
        }
    }
}

void StandInPeer::receiveOne()
{
    zmq::message_t message;

    // dontwait: poll has already reported input, and if nothing is queued the receive fails
    // without blocking and the call returns.
    if (! receiver.recv (message, zmq::recv_flags::dontwait))
        return;

    output << describe (message.data(), message.size()) << std::endl;

    // Answer a request at once, so that the plug-in does not wait for the next round.
    if (Zundo::readTransportInfo (message.data(), message.size()))
        publishCurrentProject();
}

void StandInPeer::publishCurrentProject()
{
    // The send result is discarded, so a message that cannot go out at once is simply not sent.
    const auto message = Zundo::makeTransportInfoMessage (options.projectPath);
    (void) publisher.send (zmq::const_buffer (message.data(), message.size()), zmq::send_flags::dontwait);
}

std::string StandInPeer::describe (const void* data, std::size_t size)
{
    // Periodic messages are recognised first; only what is not periodic is tried as transport
    // information.
    if (Zundo::isPeriodicMessage (data, size))
        return "periodic message";

    if (const auto info = Zundo::readTransportInfo (data, size))
        return "open-project request: path \"" + printable (info->path) + "\" flag " + std::to_string (info->flag);

    return "unknown message, " + std::to_string (size) + " bytes:" + hexDump (data, size);
}
