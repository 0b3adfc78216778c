/*
 * Builds and reads the link's fixed-size byte blocks. Each block begins with a two-byte code, low
 * byte first. Readers check that code together with the exact size before reading the rest. A
 * transport-information block carries a zero-padded path field followed by a flag byte.
 */
#include "LinkMessages.h"

#include <algorithm>
#include <cstring>

namespace Zundo
{
namespace
{
constexpr std::size_t kCodeSize = 2;
// The flag sits right after the code and the path field (2 + 256 = 258), which leaves byte 259 as
// the zero reserved byte.
constexpr std::size_t kFlagOffset = kCodeSize + kTransportInfoPathSize;

void writeCode (std::vector<std::uint8_t>& message, std::uint16_t code)
{
    // Low byte first: 0xA005 becomes 05 A0.
    message[0] = static_cast<std::uint8_t> (code & 0xff);
    message[1] = static_cast<std::uint8_t> (code >> 8);
}

std::uint16_t readCode (const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint16_t> (bytes[0] | (bytes[1] << 8));
}
} // namespace

std::string linkEndpoint (std::string_view address, int port)
{
    return "tcp://" + std::string (address) + ":" + std::to_string (port);
}

std::vector<std::uint8_t> makePeriodicMessage()
{
    std::vector<std::uint8_t> message (kPeriodicMessageSize);
    writeCode (message, kPeriodicMessageCode);
    return message;
}

std::vector<std::uint8_t> makeTransportInfoMessage (std::string_view utf8Path, std::uint8_t flag)
{
    // Zero-filled, so a short path leaves its field padded with zeros and the reserved byte stays
    // zero.
    std::vector<std::uint8_t> message (kTransportInfoSize, 0);
    writeCode (message, kTransportInfoCode);
    // A longer path is cut to its first 256 bytes.
    const auto pathBytes = std::min (utf8Path.size(), kTransportInfoPathSize);
    std::memcpy (message.data() + kCodeSize, utf8Path.data(), pathBytes);
    message[kFlagOffset] = flag;
    return message;
}

bool isPeriodicMessage (const void* data, std::size_t size) noexcept
{
    return size == kPeriodicMessageSize && readCode (static_cast<const std::uint8_t*> (data)) == kPeriodicMessageCode;
}

std::optional<TransportInfo> readTransportInfo (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (size != kTransportInfoSize || readCode (bytes) != kTransportInfoCode)
        return std::nullopt;

    const auto* field = reinterpret_cast<const char*> (bytes + kCodeSize);
    // With no zero byte, the whole 256-byte field is the path, matching a path that filled it when
    // written.
    const auto* firstZero = static_cast<const char*> (std::memchr (field, 0, kTransportInfoPathSize));
    const auto pathBytes = firstZero != nullptr ? static_cast<std::size_t> (firstZero - field) : kTransportInfoPathSize;

    return TransportInfo { std::string (field, pathBytes), bytes[kFlagOffset] };
}
} // namespace Zundo
