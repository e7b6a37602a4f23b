#pragma once

#include "platform/choc/ParseError.h"
#include "platform/choc/Value.h"

#include <string>
#include <string_view>

namespace choc::json
{
/** Reads a JSON text: any single value, with blanks around it. Throws ParseError for
    anything else, for text that is not UTF-8, and for nesting deeper than 512. */
value::Value parse (std::string_view text);

/** The value's JSON text, on one line unless asked for line breaks. */
std::string toString (const value::ValueView& value, bool useLineBreaks = false);

/** The text as a JSON string literal, quotes included, escaped as toString escapes. */
std::string getEscapedQuotedString (std::string_view text);
} // namespace choc::json
