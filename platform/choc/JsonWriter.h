#pragma once

#include "platform/choc/Value.h"

#include <string>
#include <string_view>

namespace choc::json
{
/** Writes values as JSON text. The compact form reads {"a": 1, "b": [1, 2]}; with line
    breaks, every element and member stands on its own line, indented by two spaces.

    Object type names are not written. Floats take the shortest text that reads back to the
    same value, always with a full stop or an exponent so that they read back as floats, and
    whatever the locale; NaN and the infinities become the strings "NaN", "Infinity" and
    "-Infinity". Strings escape quotes, backslashes, every control character (as \u00XX) and
    U+2028/U+2029, so the text can sit inside a script's string literal; bytes that are not
    UTF-8 are written as U+FFFD, so the text always reads back. */
class JsonWriter
{
  public:
    explicit JsonWriter (bool useLineBreaks) noexcept : lineBreaks (useLineBreaks) {}

    std::string write (const value::ValueView& value);

    static void appendQuoted (std::string& out, std::string_view text);

  private:
    bool lineBreaks;
    std::string out;

    void writeNode (const value::detail::Node* node, int depth);
    void newLine (int depth);

    template <typename Float> void writeFloat (Float f);
};
} // namespace choc::json
