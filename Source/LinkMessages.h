#pragma once

// The bytes that travel between the plug-in and its peer. Plain C++ without the plug-in
// framework, so that the stand-in peer speaks the link with the very same code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zundo
{
/** The peer binds both ports; the plug-in publishes to the first and subscribes to the second. */
constexpr int kPeerReceivePort = 6512;
constexpr int kPeerPublishPort = 6513;

constexpr std::uint16_t kPeriodicMessageCode = 0xA005;
constexpr std::uint16_t kTransportInfoCode = 0xA007;

constexpr std::size_t kPeriodicMessageSize = 2;
constexpr std::size_t kTransportInfoSize = 260;
constexpr std::size_t kTransportInfoPathSize = 256;

/** "tcp://" + address + ":" + port, also when the address is empty. */
std::string linkEndpoint (std::string_view address, int port);

/** The two bytes 05 A0. */
std::vector<std::uint8_t> makePeriodicMessage();

/** Code 07 A0, the first 256 bytes of the UTF-8 path padded with zero bytes, the flag,
    and a zero reserved byte. A path of 256 bytes or more fills the field without a
    terminating zero byte. */
std::vector<std::uint8_t> makeTransportInfoMessage (std::string_view utf8Path, std::uint8_t flag = 1);

bool isPeriodicMessage (const void* data, std::size_t size) noexcept;

struct TransportInfo
{
    std::string path; // UTF-8 bytes as received, not validated
    std::uint8_t flag = 0;
};

/** The path (up to the first zero byte of its field) and the flag of a transport-information
    message; nothing when the block is not exactly 260 bytes with the code 0xA007. */
std::optional<TransportInfo> readTransportInfo (const void* data, std::size_t size);
} // namespace Zundo
