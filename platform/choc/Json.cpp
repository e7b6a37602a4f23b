/*
 * parse and toString each build a fresh parser or writer, so no position or output carries over
 * from one call to the next.
 */
#include "platform/choc/Json.h"
#include "platform/choc/JsonParser.h"
#include "platform/choc/JsonWriter.h"

namespace choc::json
{
value::Value parse (std::string_view text) { return JsonParser (text).parseDocument(); }

std::string toString (const value::ValueView& value, bool useLineBreaks)
{
    return JsonWriter (useLineBreaks).write (value);
}

std::string getEscapedQuotedString (std::string_view text)
{
    std::string out;
    JsonWriter::appendQuoted (out, text);
    return out;
}
} // namespace choc::json
