/*
 * Looks a property up and converts it, using the fallback only when the property is absent: text
 * without a number gives 0, not the fallback. readInteger and readFlag send strings through
 * leadingInteger and leave other value types to the conversions of juce::var. atoiInteger stands
 * apart: it also accepts a '+' and clamps where leadingInteger wraps.
 */
#include "library/converter/SetPropertyReading.h"

#include <cstdint>
#include <limits>

namespace setPropertyReading
{
namespace
{
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::String readText (const juce::ValueTree& tree, const juce::Identifier& name,
                       const juce::String& fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    return tree.getProperty (name).toString();
}

int leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Unsigned arithmetic keeps overflow well defined: "4294967297" wraps to 1, and "-5" becomes
    // 2^32 - 5, which the cast turns into -5.
    std::uint32_t value = 0;
    while (isDigit (*p))
        value = value * 10u + (std::uint32_t) (p.getAndAdvance() - '0');
    if (negative)
        value = 0u - value;
    return (int)value; // modulo 2^32, as the text reader gives it
}

int atoiInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    // One above the largest int, so that -2147483648 stays reachable. Clamping at each digit keeps
    // value * 10 well inside 64 bits: "99999999999" ends at 2147483647, and with a minus at
    // -2147483648.
    constexpr std::int64_t limit = (std::int64_t)std::numeric_limits<int>::max() + 1;
    std::int64_t value = 0;
    while (isDigit (*p))
        value = std::min (limit, value * 10 + (std::int64_t) (p.getAndAdvance() - '0'));
    value = negative ? -value : std::min<std::int64_t> (value, limit - 1);
    return (int)value;
}

int readInteger (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    const auto& value = tree.getProperty (name);
    return value.isString() ? leadingInteger (value.toString()) : (int)value;
}

double readDecimal (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    return (double)tree.getProperty (name);
}

bool readFlag (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    const auto& value = tree.getProperty (name);
    if (! value.isString())
        return (bool)value;
    const auto text = value.toString();
    const auto trimmed = text.trim();
    // The trim lets " Yes " count as true; leadingInteger skips leading blanks itself.
    return leadingInteger (text) != 0 || trimmed.equalsIgnoreCase ("true") ||
           trimmed.equalsIgnoreCase ("yes");
}
} // namespace setPropertyReading
