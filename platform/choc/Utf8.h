#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace choc::text
{
struct DecodedCharacter
{
    char32_t codePoint;
    std::size_t length;
};

/** Decodes the UTF-8 sequence at `position`. Empty when it is not well formed: overlong
    forms, surrogates, values past U+10FFFF and cut-off sequences are all refused. */
std::optional<DecodedCharacter> decodeUTF8 (std::string_view text, std::size_t position) noexcept;

void appendUTF8 (std::string& out, char32_t codePoint);
} // namespace choc::text
