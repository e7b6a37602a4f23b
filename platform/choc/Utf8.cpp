/*
 * Converts between UTF-8 bytes and code points, one character per call. decodeUTF8 takes the
 * length and the limits of the second byte from the lead byte, and returns nothing for a malformed
 * sequence; position must lie inside the text. appendUTF8 goes the other way and does not check
 * its argument.
 */
#include "platform/choc/Utf8.h"

namespace choc::text
{
std::optional<DecodedCharacter> decodeUTF8 (std::string_view text, std::size_t position) noexcept
{
    const auto byteAt = [&] (std::size_t i) { return static_cast<unsigned char> (text[i]); };
    const auto lead = byteAt (position);

    if (lead < 0x80)
        return DecodedCharacter{lead, 1};

    std::size_t length;
    char32_t codePoint;
    unsigned char low = 0x80, high = 0xbf; // the range allowed for the second byte

    // 0xc0 and 0xc1 are left out because they could only encode ASCII in two bytes.
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        codePoint = lead & 0x1fu;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        codePoint = lead & 0x0fu;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        if (lead == 0xed)
            high = 0x9f; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xf0)
            low = 0x90; // overlong
        if (lead == 0xf4)
            high = 0x8f; // past U+10FFFF
    }
    else
    {
        return {};
    }

    if (text.size() - position < length)
        return {};

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto b = byteAt (position + i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf))
            return {};
        // Each further byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
        codePoint = (codePoint << 6) | (b & 0x3fu);
    }

    return DecodedCharacter{codePoint, length};
}

void appendUTF8 (std::string& out, char32_t c)
{
    const auto put = [&] (char32_t byte) { out.push_back (static_cast<char> (byte)); };

    if (c < 0x80)
    {
        put (c);
    }
    else if (c < 0x800)
    {
        // U+00E9 becomes c3 a9: 0xe9 >> 6 is 3, and the low six bits are 0x29.
        put (0xc0 | (c >> 6));
        put (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        put (0xe0 | (c >> 12));
        put (0x80 | ((c >> 6) & 0x3f));
        put (0x80 | (c & 0x3f));
    }
    else
    {
        put (0xf0 | (c >> 18));
        put (0x80 | ((c >> 12) & 0x3f));
        put (0x80 | ((c >> 6) & 0x3f));
        put (0x80 | (c & 0x3f));
    }
}
} // namespace choc::text
