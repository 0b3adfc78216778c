/*
 * Rebuilds a byte string as well-formed UTF-8. Bytes below 0x80 are copied as they are. A
 * well-formed multi-byte sequence is copied whole. Each ill-formed stretch becomes one replacement
 * character.
 */
#include "ValidUtf8.h"

namespace Zundo
{
std::string validUtf8 (std::string_view bytes)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";

    std::string text;
    text.reserve (bytes.size());

    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char> (bytes[i]);

        if (lead < 0x80)
        {
            text += bytes[i++];
            continue;
        }

        // The well-formed sequences, with the range that each lead byte allows for the
        // byte after it (no overlong forms, no surrogates, nothing past U+10FFFF).
        std::size_t length = 0;
        // Continuation bytes default to 0x80–0xBF. Only the byte right after the lead gets the
        // narrower range set below.
        unsigned char low = 0x80, high = 0xBF;

        if (lead >= 0xC2 && lead <= 0xDF)       length = 2;
        else if (lead == 0xE0)                  { length = 3; low = 0xA0; }
        else if (lead == 0xED)                  { length = 3; high = 0x9F; }
        else if (lead >= 0xE1 && lead <= 0xEF)  length = 3;
        else if (lead == 0xF0)                  { length = 4; low = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3)  length = 4;
        else if (lead == 0xF4)                  { length = 4; high = 0x8F; }

        // Counts the lead and every continuation byte that fits. For E1 80 41 the count stops at
        // 2, so one replacement covers E1 80 and 'A' is then copied. Leads with length 0 (C0, C1,
        // F5 and above, stray continuation bytes) leave the loop at once.
        std::size_t wellFormed = 1;
        while (wellFormed < length && i + wellFormed < bytes.size())
        {
            const auto next = static_cast<unsigned char> (bytes[i + wellFormed]);
            if (next < (wellFormed == 1 ? low : 0x80) || next > (wellFormed == 1 ? high : 0xBF))
                break;
            ++wellFormed;
        }

        if (length != 0 && wellFormed == length)
            text.append (bytes.substr (i, length));
        else
            text += replacement;

        // Skips only the bytes that matched, so the byte that broke the sequence is read again as
        // a lead. A sequence cut short by the end of input is consumed here.
        i += wellFormed;
    }

    return text;
}
} // namespace Zundo
