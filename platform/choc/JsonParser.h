#pragma once

#include "platform/choc/ParseError.h"
#include "platform/choc/Value.h"

#include <string_view>

namespace choc::json
{
namespace limits
{
/** Arrays and objects nest at most this deep; deeper text is refused rather than risk the
    stack. */
constexpr int maxNestingDepth = 512;
} // namespace limits

/** Reads one JSON text (RFC 8259, UTF-8) into a value. Integers written without a fraction or
    an exponent become int64 (float64 when out of range), other numbers float64, null void.
    A member name given twice keeps the last value, at the place of the first. */
class JsonParser
{
  public:
    explicit JsonParser (std::string_view text) noexcept : text (text) {}

    /** Throws ParseError for anything but exactly one value, with blanks around it. */
    value::Value parseDocument();

  private:
    std::string_view text;
    std::size_t pos = 0;

    value::detail::NodePtr parseValue (int depth);
    value::detail::NodePtr parseObject (int depth);
    value::detail::NodePtr parseArray (int depth);
    value::detail::NodePtr parseNumber();
    value::detail::NodePtr parseLiteral();
    std::string parseString();
    char32_t parseEscapedCodeUnit();

    void skipWhitespace() noexcept;
    bool atEnd() const noexcept { return pos >= text.size(); }
    char peek() const noexcept { return text[pos]; }

    [[noreturn]] void fail (const char* description, std::size_t offset) const;
};
} // namespace choc::json
