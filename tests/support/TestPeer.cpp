/*
 * Runs a loopback ZeroMQ peer for tests: the constructor binds a subscriber and a publisher on the
 * first 127.0.0.N where both ports are free, then starts a thread that polls the subscriber and
 * appends each message to a mutex-guarded list, waking a condition variable. The wait functions
 * block on that variable with predicates over the list. The destructor sets stopping and joins the
 * thread, which sees the flag within one poll timeout or stall sleep.
 */
#include "TestPeer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>

namespace quorvel::test
{
namespace
{
constexpr int firstHost = 2;
constexpr int lastHost = 254;

// Only an address in use yields false; any other bind error propagates out of the constructor.
bool tryBind (zmq::socket_t& socket, const std::string& endpoint)
{
    try
    {
        socket.bind (endpoint);
        return true;
    }
    catch (const zmq::error_t& error)
    {
        if (error.num() == EADDRINUSE)
            return false;
        throw;
    }
}
} // namespace

Bytes transportInfoBytes (std::string_view path, std::uint8_t flag, std::uint8_t reserved)
{
    // 260 bytes: two header bytes, a 256-byte zero-padded path field, the flag and the reserved
    // byte.
    Bytes message (260, 0);
    message[0] = 0x07;
    message[1] = 0xA0;
    // A path longer than 256 bytes is cut; one of exactly 256 has no zero after it.
    std::copy_n (path.begin(), std::min<std::size_t> (path.size(), 256), message.begin() + 2);
    message[258] = flag;
    message[259] = reserved;
    return message;
}

TestPeer::TestPeer()
{
    // Start where this process's id points, so that parallel tests rarely try the same
    // address first; a taken address is only a retry.
    const auto hosts = lastHost - firstHost + 1;
    const auto start = static_cast<int> (::getpid() % hosts);

    for (int attempt = 0; attempt < hosts && boundAddress.empty(); ++attempt)
    {
        const auto address = "127.0.0." + std::to_string (firstHost + (start + attempt) % hosts);
        zmq::socket_t sub (context, zmq::socket_type::sub);
        zmq::socket_t pub (context, zmq::socket_type::pub);
        // Zero linger lets the sockets of a failed attempt close without waiting.
        sub.set (zmq::sockopt::linger, 0);
        pub.set (zmq::sockopt::linger, 0);

        // If the publisher's port is taken, the bound subscriber is destroyed at the end of this
        // iteration and the next address is tried.
        if (tryBind (sub, "tcp://" + address + ":6512") && tryBind (pub, "tcp://" + address + ":6513"))
        {
            // An empty prefix subscribes to every message.
            sub.set (zmq::sockopt::subscribe, "");
            subscriber = std::move (sub);
            publisher = std::move (pub);
            boundAddress = address;
        }
    }

    if (boundAddress.empty())
        throw std::runtime_error ("TestPeer: no 127.0.0.N with ports 6512 and 6513 free");

    // The thread starts only once both sockets are in place, since it reads subscriber through
    // this.
    receiver = std::thread ([this] { receiveLoop(); });
}

TestPeer::~TestPeer()
{
    stopping = true;
    receiver.join();
}

void TestPeer::receiveLoop()
{
    zmq::pollitem_t item { subscriber.handle(), 0, ZMQ_POLLIN, 0 };

    while (! stopping)
    {
        if (stalled)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        // The 20 ms timeout bounds how long the loop takes to notice stopping or stalled.
        if (zmq::poll (&item, 1, std::chrono::milliseconds (20)) <= 0)
            continue;

        zmq::message_t message;
        if (! subscriber.recv (message, zmq::recv_flags::dontwait))
            continue;

        const auto* data = static_cast<const std::uint8_t*> (message.data());
        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.emplace_back (data, data + message.size());
        }
        // Waiters are woken after the lock is released.
        arrived.notify_all();
    }
}

void TestPeer::publish (const Bytes& message)
{
    (void) publisher.send (zmq::const_buffer (message.data(), message.size()), zmq::send_flags::dontwait);
}

std::vector<Bytes> TestPeer::received() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages;
}

void TestPeer::clearReceived()
{
    const std::lock_guard<std::mutex> lock (mutex);
    messages.clear();
}

std::optional<Bytes> TestPeer::waitForMessage (const std::function<bool (const Bytes&)>& matches,
                                               std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock (mutex);
    std::optional<Bytes> found;

    // Each wake-up searches the whole list, so a match that arrived before the call is returned
    // immediately; on timeout the optional stays empty.
    arrived.wait_for (lock, timeout, [&] {
        const auto it = std::find_if (messages.begin(), messages.end(), matches);
        if (it != messages.end())
            found = *it;
        return found.has_value();
    });

    return found;
}

bool TestPeer::waitForMessageCount (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // True as soon as at least count messages are held, including ones received before the call.
    return arrived.wait_for (lock, timeout, [&] { return messages.size() >= count; });
}
} // namespace quorvel::test
