/*
 * Walks a value tree depth first and appends its JSON text to one buffer, out. write empties the
 * buffer, starts writeNode at depth 0 and hands the text over; writeNode calls itself for elements
 * and members, and sends strings and member names through appendQuoted. The depth only sets the
 * indentation.
 */
#include "platform/choc/JsonWriter.h"
#include "platform/choc/Utf8.h"

#include <charconv>
#include <cmath>

namespace choc::json
{
namespace
{
using value::detail::Kind;

constexpr std::string_view replacementCharacter = "\xef\xbf\xbd";

bool mustEscape (char32_t c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

void appendEscape (std::string& out, char32_t c)
{
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xf];
}

template <typename Number> void appendNumber (std::string& out, Number n)
{
    // The longest shortest-form double takes 24 characters and an int64 at most 20, so the
    // conversion always fits.
    char buffer[32];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), n).ptr;
    out.append (buffer, end);
}
} // namespace

std::string JsonWriter::write (const value::ValueView& value)
{
    out.clear();
    writeNode (value::detail::getNode (value), 0);
    // out is a member, so returning it without the move would copy it. The clear above makes it
    // usable again.
    return std::move (out);
}

void JsonWriter::appendQuoted (std::string& out, std::string_view text)
{
    out += '"';

    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = text[i];

        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
            ++i;
            continue;
        }

        const auto decoded = text::decodeUTF8 (text, i);

        if (! decoded)
        {
            out += replacementCharacter;
            // Moves on by one byte, so a sequence cut short after two bytes gives two replacement
            // characters.
            ++i;
            continue;
        }

        if (mustEscape (decoded->codePoint))
            appendEscape (out, decoded->codePoint);
        else
            out.append (text.data() + i, decoded->length);

        i += decoded->length;
    }

    out += '"';
}

void JsonWriter::newLine (int depth)
{
    if (lineBreaks)
    {
        out += '\n';
        out.append (static_cast<std::size_t> (depth) * 2, ' ');
    }
}

template <typename Float> void JsonWriter::writeFloat (Float f)
{
    if (std::isnan (f))
    {
        out += "\"NaN\"";
        return;
    }

    if (std::isinf (f))
    {
        out += f > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }

    const auto start = out.size();
    appendNumber (out, f);

    // Searches from start, since earlier text may contain a point or an e. 1 becomes 1.0, while
    // 1e+30 stays.
    if (out.find_first_of (".e", start) == std::string::npos)
        out += ".0";
}

void JsonWriter::writeNode (const value::detail::Node* node, int depth)
{
    if (node == nullptr)
    {
        out += "null";
        return;
    }

    switch (node->kind)
    {
    case Kind::empty:
        out += "null";
        return;
    case Kind::boolean:
        out += node->number.boolean ? "true" : "false";
        return;
    case Kind::int32:
        appendNumber (out, node->number.int32);
        return;
    case Kind::int64:
        appendNumber (out, node->number.int64);
        return;
    case Kind::float32:
        writeFloat (node->number.float32);
        return;
    case Kind::float64:
        writeFloat (node->number.float64);
        return;
    case Kind::string:
        appendQuoted (out, node->text);
        return;
    case Kind::array:
    case Kind::object:
        break;
    }

    const bool isObject = node->kind == Kind::object;
    out += isObject ? '{' : '[';

    // Returns before any line break, so empty containers stay {} or [] in both forms.
    if (node->children.empty())
    {
        out += isObject ? '}' : ']';
        return;
    }

    for (std::size_t i = 0; i < node->children.size(); ++i)
    {
        if (i > 0)
            out += lineBreaks ? "," : ", ";

        newLine (depth + 1);

        if (isObject)
        {
            appendQuoted (out, node->names[i]);
            out += ": ";
        }

        writeNode (node->children[i].get(), depth + 1);
    }

    newLine (depth);
    out += isObject ? '}' : ']';
}
} // namespace choc::json
