/*
 * Reads values out of a tree, either exactly or with conversion. The exact getters check the kind
 * and throw on a mismatch, while the cast functions switch on the kind and return the caller's
 * fallback when nothing fits. Text is converted by small parsers that use only the number at its
 * start and ignore what follows. Element and member access returns further views into the same
 * tree, so nothing is copied and the owner must outlive the results.
 */
#include "platform/choc/ValueView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace choc::value
{
namespace
{
using detail::Kind;

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

size_t skipBlanks (std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && isBlank (text[i]))
        ++i;
    return i;
}

/** The base-10 integer a text begins with (after blanks and a sign), saturated at 2^63. */
struct LeadingInteger
{
    bool found = false;
    bool negative = false;
    std::uint64_t magnitude = 0;

    std::int64_t toInt64() const noexcept
    {
        constexpr auto limit =
            static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max());

        // Negative 2^63 has no positive int64 counterpart, so that magnitude returns the minimum
        // directly instead of being cast and negated.
        if (negative)
            return magnitude > limit ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t> (magnitude);

        return static_cast<std::int64_t> (std::min (magnitude, limit));
    }
};

LeadingInteger readLeadingInteger (std::string_view text) noexcept
{
    constexpr std::uint64_t saturation = std::uint64_t (1) << 63;
    LeadingInteger result;
    auto i = skipBlanks (text);

    // The sign test runs before the increment takes effect, so one sign at most is consumed; in
    // "--5" the second one stops the digit loop.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        result.negative = text[i++] == '-';

    for (; i < text.size() && isDigit (text[i]); ++i)
    {
        result.found = true;
        result.magnitude =
            std::min (result.magnitude * 10 + std::uint64_t (text[i] - '0'), saturation);
    }

    return result;
}

/** The floating-point number a text begins with, read whatever the C locale says. */
template <typename Float> Float readLeadingFloat (std::string_view text, Float fallback) noexcept
{
    auto i = skipBlanks (text);

    // from_chars takes a minus sign but no plus sign.
    const bool plus = i < text.size() && text[i] == '+';
    if (plus)
        ++i;

    // Parsing starts after a plus sign but includes a minus sign. In "+-5" the minus is not
    // skipped, no digit is found, and the fallback is returned.
    const auto start = i;

    if (! plus && i < text.size() && text[i] == '-')
        ++i;

    size_t digits = 0;
    for (; i < text.size() && isDigit (text[i]); ++i)
        ++digits;

    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;

    // At least one digit is required on either side of the point, so ".5" and "5." pass while ".",
    // "inf" and "nan" give the fallback.
    if (digits == 0)
        return fallback;

    // An exponent counts only if a digit follows it. "2e3x" is cut to "2e3" and gives 2000,
    // whereas "2e+" is cut to "2" and gives 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && isDigit (text[e]))
        {
            while (e < text.size() && isDigit (text[e]))
                ++e;
            i = e;
        }
    }

    Float result{};
    const auto [end, error] = std::from_chars (text.data() + start, text.data() + i, result);
    // A number outside the range of Float, such as "1e999", yields the fallback rather than
    // infinity.
    return error == std::errc() ? result : fallback;
}

/** Truncation toward zero that saturates instead of overflowing. */
template <typename Int> Int truncateToInt (double v, Int fallback) noexcept
{
    // The minimum is a negative power of two and exact as a double. The int64 maximum is not, so
    // the upper bound is tested as -lowest: for int32, 2147483647.5 is below 2^31 and truncates to
    // 2147483647, while 2147483648.0 returns the maximum.
    constexpr auto lowest = static_cast<double> (std::numeric_limits<Int>::min());

    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan (v))
        return fallback;
    if (v >= -lowest)
        return std::numeric_limits<Int>::max();
    if (v < lowest)
        return std::numeric_limits<Int>::min();

    return static_cast<Int> (v);
}

// Lets the switches below treat a null node as void, so they touch node only for kinds that prove
// it exists.
Kind kindOf (const detail::Node* node) noexcept
{
    return node != nullptr ? node->kind : Kind::empty;
}

template <typename Int> Int castToInteger (const detail::Node* node, Int fallback) noexcept
{
    switch (kindOf (node))
    {
    case Kind::boolean:
        return node->number.boolean ? 1 : 0;
    case Kind::int32:
        return node->number.int32;
    case Kind::int64: // an int32 keeps the low bits
        return static_cast<Int> (static_cast<std::make_unsigned_t<Int>> (node->number.int64));
    case Kind::float32:
        return truncateToInt (static_cast<double> (node->number.float32), fallback);
    case Kind::float64:
        return truncateToInt (node->number.float64, fallback);
    case Kind::string:
    {
        const auto leading = readLeadingInteger (node->text);
        if (! leading.found)
            return fallback;
        // Text is clamped where an int64 node wraps: as an int32, the text "3000000000" gives
        // 2147483647, but the int64 3000000000 gives -1294967296.
        return static_cast<Int> (std::clamp<std::int64_t> (
            leading.toInt64(), std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
    }
    case Kind::empty:
    case Kind::array:
    case Kind::object:
        break;
    }

    return fallback;
}

template <typename Float>
Float castToFloatingPoint (const detail::Node* node, Float fallback) noexcept
{
    switch (kindOf (node))
    {
    case Kind::boolean:
        return node->number.boolean ? Float (1) : Float (0);
    case Kind::int32:
        return static_cast<Float> (node->number.int32);
    case Kind::int64:
        return static_cast<Float> (node->number.int64);
    case Kind::float32:
        return static_cast<Float> (node->number.float32);
    case Kind::float64:
        return static_cast<Float> (node->number.float64);
    case Kind::string:
        return readLeadingFloat (std::string_view (node->text), fallback);
    case Kind::empty:
    case Kind::array:
    case Kind::object:
        break;
    }

    return fallback;
}
} // namespace

bool ValueView::getBool() const
{
    // The check guards both the null node of a void value and the union, whose other members must
    // not be read. The other exact getters follow the same pattern.
    if (! isBool())
        throw Error (errors::invalidType);
    return node->number.boolean;
}

std::int32_t ValueView::getInt32() const
{
    if (! isInt32())
        throw Error (errors::invalidType);
    return node->number.int32;
}

std::int64_t ValueView::getInt64() const
{
    if (! isInt64())
        throw Error (errors::invalidType);
    return node->number.int64;
}

float ValueView::getFloat32() const
{
    if (! isFloat32())
        throw Error (errors::invalidType);
    return node->number.float32;
}

double ValueView::getFloat64() const
{
    if (! isFloat64())
        throw Error (errors::invalidType);
    return node->number.float64;
}

// The reference points into the node and lasts only as long as that node does.
const std::string& ValueView::getString() const
{
    if (! isString())
        throw Error (errors::notAString);
    return node->text;
}

std::string ValueView::castToType (const char* fallback) const
{
    if (isString())
        return node->text;
    // A null fallback becomes an empty string, since constructing std::string from null is
    // undefined.
    return fallback != nullptr ? std::string (fallback) : std::string();
}

std::int32_t ValueView::castToInt32 (std::int32_t fallback) const noexcept
{
    return castToInteger (node, fallback);
}

std::int64_t ValueView::castToInt64 (std::int64_t fallback) const noexcept
{
    return castToInteger (node, fallback);
}

float ValueView::castToFloat32 (float fallback) const noexcept
{
    return castToFloatingPoint (node, fallback);
}

double ValueView::castToFloat64 (double fallback) const noexcept
{
    return castToFloatingPoint (node, fallback);
}

bool ValueView::castToBool (bool fallback) const noexcept
{
    switch (kindOf (node))
    {
    case Kind::boolean:
        return node->number.boolean;
    case Kind::int32:
        return node->number.int32 != 0;
    case Kind::int64:
        return node->number.int64 != 0;
    case Kind::float32:
        return node->number.float32 != 0.0f;
    case Kind::float64:
        return node->number.float64 != 0.0;
    case Kind::string:
    {
        // Only the exact text "true" matches. Other text goes by its leading integer: "12" is
        // true, "0.5" is false because reading stops at the point, and "false" has no digits and
        // gives the fallback.
        if (node->text == "true")
            return true;
        const auto leading = readLeadingInteger (node->text);
        return leading.found ? leading.magnitude != 0 : fallback;
    }
    case Kind::empty:
    case Kind::array:
    case Kind::object:
        break;
    }

    return fallback;
}

// The result refers to the node's text or to the caller's fallback, so whichever it is must
// outlive the view.
std::string_view ValueView::castToStringView (std::string_view fallback) const noexcept
{
    return isString() ? std::string_view (node->text) : fallback;
}

std::uint32_t ValueView::size() const { return getType().getNumElements(); }

ValueView ValueView::operator[] (std::size_t index) const
{
    return ValueView (detail::elementAt (node, index));
}

ValueView ValueView::operator[] (std::string_view name) const
{
    if (! isObject())
        throw Error (errors::notAnObject);

    for (size_t i = 0; i < node->names.size(); ++i)
        if (node->names[i] == name)
            return ValueView (node->children[i].get());

    // A missing name looks the same as a member holding void; hasObjectMember tells them apart.
    return {};
}

bool ValueView::hasObjectMember (std::string_view name) const
{
    if (! isObject())
        throw Error (errors::notAnObject);

    return std::find (node->names.begin(), node->names.end(), name) != node->names.end();
}

std::string_view ValueView::getObjectTypeName() const { return getType().getObjectTypeName(); }

MemberNameAndValue ValueView::getObjectMemberAt (std::size_t index) const
{
    if (! isObject())
        throw Error (errors::notAnObject);

    if (index >= node->names.size())
        throw Error (errors::indexOutOfRange);

    // The name is a view of a string held in the names vector. Adding members can move those
    // strings, so it should not be kept across growth, unlike the value view beside it.
    return {node->names[index], ValueView (node->children[index].get())};
}

ValueView::Iterator ValueView::begin() const
{
    detail::checkHasElements (node);
    // Iterators point into the children vector itself. Adding an element may reallocate it and
    // invalidate them, even though views already taken from them stay valid.
    return Iterator (node->children.data());
}

ValueView::Iterator ValueView::end() const
{
    detail::checkHasElements (node);
    // With no children, begin and end are equal and a loop does not run.
    return Iterator (node->children.data() + node->children.size());
}

bool ValueView::operator== (const ValueView& other) const noexcept
{
    return detail::nodesEqual (node, other.node);
}
} // namespace choc::value
