/*
 * Reads JSON by recursive descent with one shared cursor, pos. parseDocument skips blanks and
 * calls parseValue, which picks a method by the first character; arrays and objects call
 * parseValue again for what they hold and pass their depth along. Each of these methods expects
 * pos on the first character of its value and leaves it just behind the last. Errors go through
 * fail, which turns an offset into a line and a column and throws, so a partly built value is
 * never returned.
 */
#include "platform/choc/JsonParser.h"
#include "platform/choc/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace choc::json
{
namespace
{
using value::detail::Kind;
using value::detail::Node;
using value::detail::NodePtr;

// While an object holds fewer names than this, a new one is compared with each of them; from then
// on parseObject uses a hash index, so that large objects do not take quadratic time.
constexpr std::size_t membersBeforeIndexing = 16;

NodePtr makeNode (Kind kind)
{
    auto node = std::make_unique<Node>();
    node->kind = kind;
    return node;
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, since 0 is a real result: 'b' and 'B' give 11, 'g' gives
// -1.
int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** For a number out of a double's range: whether it is too large rather than too small.
    The number is known to be well formed. */
bool exceedsDoubleRange (std::string_view number) noexcept
{
    std::size_t i = number[0] == '-' ? 1 : 0;
    std::int64_t digits = 0, pointAt = -1, firstSignificant = -1;

    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i)
    {
        if (number[i] == '.')
        {
            pointAt = digits;
            continue;
        }
        // Positions count digits only, not the point: in 0.05 the point is at 1 and the first
        // significant digit at 2.
        if (number[i] != '0' && firstSignificant < 0)
            firstSignificant = digits;
        ++digits;
    }

    if (pointAt < 0)
        pointAt = digits;

    std::int64_t exponent = 0;
    bool negativeExponent = false;

    if (i < number.size())
    {
        ++i;
        if (number[i] == '+' || number[i] == '-')
            negativeExponent = number[i++] == '-';
        // The cap keeps the sum far inside 64 bits however many digits the exponent has, and is
        // still large enough to decide the sign for any realistic number of digits.
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t> (exponent * 10 + (number[i] - '0'), 1000000000);
    }

    // Zeros alone make zero, whatever the exponent says.
    if (firstSignificant < 0)
        return false;

    // The number is about 10 to the power of this.
    const auto magnitude =
        pointAt - firstSignificant - 1 + (negativeExponent ? -exponent : exponent);
    // 1e400 has its point at 1 and its first significant digit at 0, so 1 - 0 - 1 + 400 = 400: too
    // large. 0.001e-400 gives 1 - 3 - 1 - 400 = -403: too small.
    return magnitude > 0;
}
} // namespace

value::Value JsonParser::parseDocument()
{
    // A byte-order mark is not JSON, but editors add one; it carries nothing.
    if (text.substr (0, 3) == "\xef\xbb\xbf")
        pos = 3;

    skipWhitespace();
    // Depth counts the arrays and objects entered so far. The outermost one gets 1, so 512 nested
    // brackets pass and the 513th fails.
    auto root = parseValue (0);
    skipWhitespace();

    if (! atEnd())
        fail ("Unexpected text after the value", pos);

    return value::Value (std::move (root));
}

void JsonParser::skipWhitespace() noexcept
{
    while (! atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
        ++pos;
}

// peek reads without a bounds check, so the end of the text is ruled out before the first look,
// here and in the methods below.
NodePtr JsonParser::parseValue (int depth)
{
    if (atEnd())
        fail ("Expected a value", pos);

    switch (peek())
    {
    case '{':
        return parseObject (depth + 1);
    case '[':
        return parseArray (depth + 1);
    case '"':
    {
        auto node = makeNode (Kind::string);
        node->text = parseString();
        return node;
    }
    case 't':
    case 'f':
    case 'n':
        return parseLiteral();
    default:
        if (peek() == '-' || isDigit (peek()))
            return parseNumber();
        fail ("Expected a value", pos);
    }
}

NodePtr JsonParser::parseObject (int depth)
{
    // Kept so that an unterminated object is reported at its opening brace, not at the end of the
    // text.
    const auto start = pos;

    if (depth > limits::maxNestingDepth)
        fail ("Too deeply nested", start);

    ++pos;
    auto node = makeNode (Kind::object);
    std::unordered_map<std::string, std::size_t> indexByName; // only for large objects

    // An empty object has to be caught before the loop, which insists on a member name. For the
    // same reason {"a": 1,} is refused: after the comma the loop meets a brace instead of a quote.
    skipWhitespace();
    if (! atEnd() && peek() == '}')
    {
        ++pos;
        return node;
    }

    for (;;)
    {
        skipWhitespace();
        if (atEnd())
            fail ("Unterminated object", start);
        if (peek() != '"')
            fail ("Expected a member name in quotes", pos);

        auto name = parseString();

        skipWhitespace();
        if (atEnd())
            fail ("Unterminated object", start);
        if (peek() != ':')
            fail ("Expected ':' after the member name", pos);
        ++pos;

        skipWhitespace();
        auto member = parseValue (depth);

        auto& names = node->names;
        // An index equal to names.size() means that the name is new.
        auto existing = names.size();

        if (names.size() < membersBeforeIndexing)
        {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    existing = i;
        }
        else
        {
            // The index is filled once, when a member arrives and 16 names are already held. After
            // that it is not empty, and each new name is added as it comes.
            if (indexByName.empty())
                for (std::size_t i = 0; i < names.size(); ++i)
                    indexByName.emplace (names[i], i);

            // The index stores its own copy of the name, because the original is moved into names
            // below. names.size() is the place the new member is about to take.
            if (auto found = indexByName.find (name); found != indexByName.end())
                existing = found->second;
            else
                indexByName.emplace (name, names.size());
        }

        if (existing < names.size())
        {
            // {"a": 1, "b": 2, "a": 3} ends as a = 3, b = 2.
            node->children[existing] = std::move (member);
        }
        else
        {
            // names[i] belongs to children[i], so the two must always grow together.
            names.push_back (std::move (name));
            node->children.push_back (std::move (member));
        }

        skipWhitespace();
        if (atEnd())
            fail ("Unterminated object", start);

        if (peek() == ',')
        {
            ++pos;
            continue;
        }
        if (peek() == '}')
        {
            ++pos;
            return node;
        }
        fail ("Expected ',' or '}' in the object", pos);
    }
}

NodePtr JsonParser::parseArray (int depth)
{
    const auto start = pos;

    if (depth > limits::maxNestingDepth)
        fail ("Too deeply nested", start);

    ++pos;
    auto node = makeNode (Kind::array);

    skipWhitespace();
    if (! atEnd() && peek() == ']')
    {
        ++pos;
        return node;
    }

    for (;;)
    {
        skipWhitespace();
        if (atEnd())
            fail ("Unterminated array", start);

        node->children.push_back (parseValue (depth));

        skipWhitespace();
        if (atEnd())
            fail ("Unterminated array", start);

        if (peek() == ',')
        {
            // The loop now requires another value, so [1,] fails in parseValue on the closing
            // bracket.
            ++pos;
            continue;
        }
        if (peek() == ']')
        {
            ++pos;
            return node;
        }
        fail ("Expected ',' or ']' in the array", pos);
    }
}

// The grammar is checked by hand and only the accepted slice is converted, because from_chars also
// takes forms that JSON refuses, such as "1." with no digit after the point.
NodePtr JsonParser::parseNumber()
{
    const auto start = pos;
    bool integral = true;

    if (peek() == '-')
        ++pos;

    if (atEnd() || ! isDigit (peek()))
        fail ("Invalid number", start);

    if (peek() == '0')
        ++pos;
    else
        while (! atEnd() && isDigit (peek()))
            ++pos;

    if (! atEnd() && peek() == '.')
    {
        integral = false;
        ++pos;
        if (atEnd() || ! isDigit (peek()))
            fail ("Invalid number", start);
        while (! atEnd() && isDigit (peek()))
            ++pos;
    }

    if (! atEnd() && (peek() == 'e' || peek() == 'E'))
    {
        integral = false;
        ++pos;
        if (! atEnd() && (peek() == '+' || peek() == '-'))
            ++pos;
        if (atEnd() || ! isDigit (peek()))
            fail ("Invalid number", start);
        while (! atEnd() && isDigit (peek()))
            ++pos;
    }

    if (! atEnd() && isDigit (peek()))
        fail ("Invalid number", start); // a leading zero followed by more digits

    const auto number = text.substr (start, pos - start);
    const auto* first = number.data();
    const auto* last = first + number.size();

    if (integral)
    {
        // 9223372036854775807 still fits. One more makes from_chars report an error, and the same
        // digits are then read as a double below.
        std::int64_t i = 0;
        if (std::from_chars (first, last, i).ec == std::errc())
        {
            auto node = makeNode (Kind::int64);
            node->number.int64 = i;
            return node;
        }
    }

    double d = 0;
    // The error code does not tell too large from too small, so the text itself is examined: 1e400
    // becomes infinity and 1e-400 zero. The sign is put back afterwards, as exceedsDoubleRange
    // ignores it.
    if (std::from_chars (first, last, d).ec == std::errc::result_out_of_range)
    {
        d = exceedsDoubleRange (number) ? std::numeric_limits<double>::infinity() : 0.0;
        if (number[0] == '-')
            d = -d;
    }

    auto node = makeNode (Kind::float64);
    node->number.float64 = d;
    return node;
}

NodePtr JsonParser::parseLiteral()
{
    const auto rest = text.substr (pos);

    // substr stops at the end of the text, so a cut-off word just compares unequal. Only the
    // prefix is compared: of "truex" the x stays unread, and the caller refuses it.
    if (rest.substr (0, 4) == "true" || rest.substr (0, 5) == "false")
    {
        auto node = makeNode (Kind::boolean);
        node->number.boolean = peek() == 't';
        pos += node->number.boolean ? 4 : 5;
        return node;
    }

    if (rest.substr (0, 4) == "null")
    {
        // null gets no node. An empty pointer stands for it, which Type reports as void and the
        // writer prints as null.
        pos += 4;
        return {};
    }

    fail ("Expected a value", pos);
}

std::string JsonParser::parseString()
{
    // Steps over the opening quote; start still points at it for the error about a missing end.
    const auto start = pos++;
    std::string result;

    for (;;)
    {
        // Plain ASCII runs are copied in one go.
        auto runEnd = pos;
        while (runEnd < text.size())
        {
            const auto c = static_cast<unsigned char> (text[runEnd]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++runEnd;
        }
        result.append (text.data() + pos, runEnd - pos);
        pos = runEnd;

        if (atEnd())
            fail ("Unterminated string", start);

        const auto c = static_cast<unsigned char> (peek());

        if (c == '"')
        {
            ++pos;
            return result;
        }

        if (c == '\\')
        {
            const auto escape = pos;
            auto codePoint = parseEscapedCodeUnit();

            // A low surrogate is valid only behind a high one, and those pairs are consumed
            // together below, so one met here stands alone.
            if (codePoint >= 0xdc00 && codePoint <= 0xdfff)
                fail ("Unpaired surrogate in \\u escape", escape);

            if (codePoint >= 0xd800 && codePoint <= 0xdbff)
            {
                // parseEscapedCodeUnit steps over one character without looking at it, so the
                // backslash must be confirmed before the call.
                if (text.substr (pos, 2) != "\\u")
                    fail ("Unpaired surrogate in \\u escape", escape);

                const auto low = parseEscapedCodeUnit();
                if (low < 0xdc00 || low > 0xdfff)
                    fail ("Unpaired surrogate in \\u escape", escape);

                codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (low - 0xdc00);
            }

            text::appendUTF8 (result, codePoint);
            continue;
        }

        if (c < 0x20)
            fail ("Control character in string", pos);

        // Decoded only to check it: the original bytes are copied, and a malformed sequence ends
        // the parse.
        const auto decoded = text::decodeUTF8 (text, pos);
        if (! decoded)
            fail ("Invalid UTF-8", pos);

        result.append (text.data() + pos, decoded->length);
        pos += decoded->length;
    }
}

char32_t JsonParser::parseEscapedCodeUnit()
{
    const auto escape = pos++;

    if (atEnd())
        fail ("Unterminated string", escape);

    const auto kind = text[pos++];

    switch (kind)
    {
    case '"':
    case '\\':
    case '/':
        return static_cast<char32_t> (kind);
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'u':
    {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = atEnd() ? -1 : hexDigitValue (text[pos]);
            if (digit < 0)
                fail ("Invalid \\u escape", escape);
            unit = (unit << 4) | static_cast<char32_t> (digit);
            ++pos;
        }
        return unit;
    }
    default:
        fail ("Invalid escape sequence", escape);
    }
}

void JsonParser::fail (const char* description, std::size_t offset) const
{
    offset = std::min (offset, text.size());
    std::size_t line = 1, column = 1;

    for (std::size_t i = 0; i < offset; ++i)
    {
        const auto c = static_cast<unsigned char> (text[i]);

        if (c == '\n')
        {
            ++line;
            column = 1;
        }
        else if ((c & 0xc0) != 0x80) // UTF-8 continuation bytes do not start a character
        {
            ++column;
        }
    }

    throw ParseError (description, offset, line, column);
}
} // namespace choc::json
