#include "framework/core/DisplayFunctions.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace palvex::DisplayFunctions
{
namespace
{
// Room for the widest fixed-notation double (about 310 digits) plus the decimals.
constexpr int maxDecimals = 30;
constexpr size_t numberBufferSize = 400;
// Beyond this the whole semitones would not fit an int; no parameter comes near it.
constexpr float semitoneDisplayLimit = 1.0e6f;

juce::String toChars (double value, std::chars_format format, int precision)
{
    char buffer[numberBufferSize];
    const auto result = std::to_chars (buffer, buffer + numberBufferSize, value, format, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t)(result.ptr - buffer));
}

juce::String removeIgnoringCase (const juce::String& text, const juce::String& unit)
{
    return text.replace (unit, {}, true);
}

// The text's leading integer as C's atoi reads it (blanks, an optional sign, digits), saturated
// so that long digit runs cannot overflow.
int readCInteger (const juce::String& text)
{
    const auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int)juce::jlimit ((long)INT_MIN, (long)INT_MAX, value);
}

const juce::String& degreeSign()
{
    static const juce::String sign (juce::CharPointer_UTF8 ("\xc2\xb0"));
    return sign;
}
} // namespace

juce::String generalNotation (double value)
{
    return toChars (value, std::chars_format::general, 6);
}

juce::String fixedNotation (double value, int decimals)
{
    return toChars (value, std::chars_format::fixed, juce::jlimit (0, maxDecimals, decimals));
}

float readNumber (const juce::String& text) { return (float)text.getDoubleValue(); }

DisplayValue percentDisplay (float fraction)
{
    // Adding 0.0 turns a rounded -0 into 0, so tiny negative values do not read "-0%".
    return {generalNotation ((double)std::round (fraction * 100.0f) + 0.0), "%"};
}

float percentInput (const juce::String& text)
{
    return readNumber (text.removeCharacters ("%")) / 100.0f;
}

DisplayValue dbDisplay (float decibels)
{
    if (decibels <= -60.0f)
        return {"-inf", {}};
    if (std::abs ((double)decibels) < 0.0001)
        return {"0.00", "db"};
    return {fixedNotation (decibels, 2), "db"};
}

float dbInput (const juce::String& text) { return readNumber (removeIgnoringCase (text, "db")); }

DisplayValue timeDisplay (float seconds)
{
    const auto v = (double)seconds;
    if (v == 0.0)
        return {"0", "ms"};
    if (v >= 0.999)
        return {fixedNotation (v, 2), "s"};
    if (v >= 0.0001)
    {
        // Three significant digits from 0.1 ms to just under a second.
        const auto ms = v * 1000.0;
        const auto digits = (int)std::floor (std::log10 (ms) + 1.0);
        return {fixedNotation (ms, 3 - digits), "ms"};
    }
    return {fixedNotation (v * 1000.0, 3), "ms"};
}

float timeInput (const juce::String& text)
{
    // Detection is case-sensitive, removal is not: "250MS" reads as 250 seconds.
    if (text.contains ("ms"))
        return readNumber (removeIgnoringCase (text, "ms")) * 0.001f;
    if (text.containsChar ('s'))
        return readNumber (removeIgnoringCase (text, "s"));
    return readNumber (text);
}

DisplayValue freqDisplay (float hertz)
{
    if (hertz >= 10000.0f)
        return {fixedNotation (hertz / 1000.0f, 1) + "k", "Hz"};
    if (hertz > 100.0f)
        return {juce::String ((juce::int64)hertz), "Hz"};
    if (hertz > 10.0f)
        return {fixedNotation (hertz, 1), "Hz"};
    return {fixedNotation (hertz, 2), "Hz"};
}

float freqInput (const juce::String& text)
{
    const auto stripped = removeIgnoringCase (text, "Hz");
    auto position = stripped.getCharPointer();
    const auto number = juce::CharacterFunctions::readDoubleValue (position);
    position = position.findEndOfWhitespace();
    if (*position == 'k' || *position == 'K')
        return (float)(number * 1000.0);
    return (float)number;
}

DisplayValue degreeDisplay (float degrees) { return {generalNotation (degrees), degreeSign()}; }

float degreeInput (const juce::String& text)
{
    return readNumber (text.replace (degreeSign(), {}));
}

DisplayValue semitoneDisplay (float semitones)
{
    if (! (std::abs (semitones) < semitoneDisplayLimit))
        return {generalNotation (semitones), {}};

    const auto whole = std::round (semitones);
    const auto cents = (int)((semitones - whole) * 100.0f);
    const auto text = juce::String ((int)whole) + "st " + (cents >= 0 ? "+" : "-") +
                      juce::String (std::abs (cents)) + "ct";
    return {text, {}};
}

float semitoneInput (const juce::String& text)
{
    // The "3st +50ct" form that semitoneDisplay writes reads back as what it shows.
    if (text.containsIgnoreCase ("st") || text.containsIgnoreCase ("ct"))
        return centInput (text) / 100.0f;
    return readNumber (text);
}

DisplayValue centDisplay (float cents)
{
    // "ct" is the unit centInput strips, so the text reads back to the value shown.
    return {fixedNotation (cents, 2), "ct"};
}

float centInput (const juce::String& text)
{
    const auto stripped = text.replace ("st", "\n", true).replace ("ct", {}, true);
    juce::StringArray lines;
    lines.addLines (stripped);

    if (lines.size() == 2)
        return readNumber (lines[0]) * 100.0f + (float)readCInteger (lines[1]);
    if (lines.size() == 1)
        return readNumber (lines[0]);
    return 0.0f;
}

DisplayValue syncDisplay (float barFraction) { return {fractionString (barFraction), "note"}; }

float syncInput (const juce::String& text)
{
    if (! text.containsChar ('/'))
        return readNumber (text);

    juce::StringArray tokens;
    tokens.addTokens (text, "/", {});
    if (tokens.size() == 2)
        return readNumber (tokens[0]) / readNumber (tokens[1]);
    return readNumber (tokens[0]);
}

juce::String fractionString (float barFraction)
{
    if (! (barFraction > 0.0f))
        return "0";

    // The exponent is bounded so that the power of two stays a finite float.
    const auto exponent =
        juce::jlimit (-149.0f, 127.0f, std::floor (std::log2 (barFraction) + 0.5f));
    const auto power = std::exp2 (exponent);

    const auto whole = std::floor (power);
    const auto sixtyFourths = (double)(power - whole) * 64.0;
    const auto n = (int)std::round (sixtyFourths);

    auto gcd = 64;
    if (n != 0)
    {
        auto a = 64, b = n;
        while (b != 0)
        {
            const auto r = a % b;
            a = b;
            b = r;
        }
        gcd = a;
    }
    const auto denominator = 64 / gcd;
    const auto q = (float)((double)whole * denominator + (double)(n / gcd));

    if (std::abs (q - std::trunc (q)) < 0.00001f)
    {
        if (denominator < 2)
            return generalNotation (q);
        return generalNotation (q) + "/" + generalNotation (denominator);
    }
    return generalNotation (power);
}
} // namespace palvex::DisplayFunctions
