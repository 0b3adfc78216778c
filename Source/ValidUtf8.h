#pragma once

// Text that arrives from outside (a peer's messages, DNS-SD names and entries) is not
// always UTF-8. The framework's strings step over a multi-byte character by its first
// byte alone, so a malformed one makes them misread the text and write past their
// buffers; such text is made well-formed first.

#include <string>
#include <string_view>

namespace Zundo
{
/** The bytes with every ill-formed UTF-8 sequence (each maximal part of one) replaced by
    U+FFFD REPLACEMENT CHARACTER, as Unicode recommends; well-formed text is unchanged. */
std::string validUtf8 (std::string_view bytes);
} // namespace Zundo
