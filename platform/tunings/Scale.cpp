/*
 * Turns Scala text into a Scale in one pass and supplies the built-in twelve-tone scale. The
 * parser goes line by line through three stages, description, count and pitches, and passes the
 * first token of a pitch line to parseTone, which reduces ratios and cents alike to cents. A
 * LineError built for the current line lets the helpers throw a TuningError that names the spot.
 * The helpers work on views into the caller's text, and what the Scale keeps is copied.
 */
#include "platform/tunings/Scale.h"

#include "platform/tunings/TuningError.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace Tunings
{
namespace
{
constexpr std::string_view whitespace = " \t\r\f\v";

// Must agree with the tones Scale() builds: eleven cents lines and the closing 2/1 make the
// announced 12.
constexpr const char* equalTemperamentText = "! 12-TET.scl\n"
                                             "!\n"
                                             "12 tone equal temperament\n"
                                             " 12\n"
                                             "!\n"
                                             " 100.0\n 200.0\n 300.0\n 400.0\n 500.0\n 600.0\n"
                                             " 700.0\n 800.0\n 900.0\n 1000.0\n 1100.0\n"
                                             " 2/1\n";

std::string_view trim (std::string_view text)
{
    const auto first = text.find_first_not_of (whitespace);
    if (first == std::string_view::npos)
        return {};
    // A first match guarantees a last one, so the length cannot wrap: " 12\r" gives first 1, last
    // 2, length 2.
    return text.substr (first, text.find_last_not_of (whitespace) - first + 1);
}

std::string_view firstToken (std::string_view trimmedLine)
{
    // Without whitespace the search gives npos and substr keeps the whole line; otherwise the
    // remainder is dropped, so "3/2 fifth" yields "3/2".
    return trimmedLine.substr (0, trimmedLine.find_first_of (whitespace));
}

class LineError
{
  public:
    LineError (int lineNumber, std::string_view line) : lineNumber (lineNumber), line (trim (line))
    {
    }

    [[noreturn]] void raise (const std::string& problem) const
    {
        throw TuningError ("Scala line " + std::to_string (lineNumber) + " (\"" +
                           std::string (line) + "\"): " + problem);
    }

  private:
    int lineNumber;
    // A view, so the text being parsed must outlive this object.
    std::string_view line;
};

bool isAllDigits (std::string_view text)
{
    // The empty half of "3/" fails here, as do signs and exponents that from_chars might accept in
    // part.
    return ! text.empty() && text.find_first_not_of ("0123456789") == std::string_view::npos;
}

double parseWhole (std::string_view digits, const LineError& error)
{
    // A double takes more digits than a 64-bit integer can, at the price of rounding large values.
    double value = 0.0;
    const auto [end, result] =
        std::from_chars (digits.data(), digits.data() + digits.size(), value);
    if (result != std::errc() || end != digits.data() + digits.size())
        error.raise ("the number is too large");
    return value;
}

Tone parseTone (std::string_view token, const LineError& error)
{
    Tone tone;
    tone.text = std::string (token);

    // The point alone decides the kind: "2" is a ratio of 1200 cents, "2.0" is two cents.
    if (token.find ('.') != std::string_view::npos)
    {
        // from_chars does not accept a leading plus.
        if (token.front() == '+')
            token.remove_prefix (1);

        const auto [end, result] =
            std::from_chars (token.data(), token.data() + token.size(), tone.cents);
        if (result != std::errc() || end != token.data() + token.size() ||
            ! std::isfinite (tone.cents))
            error.raise ("expected a pitch in cents, such as 701.955");
        return tone;
    }

    const auto slash = token.find ('/');
    // With no slash, npos as the length takes the whole token, and "2" is read as 2/1.
    const auto numeratorText = token.substr (0, slash);
    const auto denominatorText =
        slash == std::string_view::npos ? std::string_view ("1") : token.substr (slash + 1);

    // Tested before the digits so that "-3/2" gets its own message; front() needs a token that is
    // not empty, which the caller ensures.
    if (token.front() == '-')
        error.raise ("a ratio cannot be negative");
    if (! isAllDigits (numeratorText) || ! isAllDigits (denominatorText))
        error.raise ("expected a ratio such as 3/2, a whole number, or cents with a decimal point");

    const auto numerator = parseWhole (numeratorText, error);
    const auto denominator = parseWhole (denominatorText, error);
    if (numerator == 0.0 || denominator == 0.0)
        error.raise ("a ratio needs a numerator and a denominator above zero");

    tone.isRatio = true;
    // Subtracting logarithms avoids a quotient that could overflow or underflow. For 3/2: 1200 *
    // (1.58496 - 1) = 701.955.
    tone.cents = 1200.0 * (std::log2 (numerator) - std::log2 (denominator));
    return tone;
}
} // namespace

Scale::Scale()
    : name ("12-TET"), description ("12 tone equal temperament"), rawText (equalTemperamentText)
{
    // Stops at 11 because the twelfth degree is the 2/1 added below.
    for (int step = 1; step < 12; ++step)
        tones.push_back ({std::to_string (step * 100) + ".0", step * 100.0, false});
    tones.push_back ({"2/1", 1200.0, true});
}

Scale parseSCLData (const std::string& text)
{
    enum class Expecting
    {
        description,
        count,
        tones
    };

    // The constructor fills in the twelve-tone scale, so its name and tones are cleared before
    // anything is appended.
    Scale scale;
    scale.name.clear();
    scale.tones.clear();
    scale.rawText = text;
    auto expecting = Expecting::description;
    long long count = 0;

    std::string_view rest (text);
    // A UTF-8 byte order mark would otherwise hide a '!' on the first line or end up in the
    // description.
    if (rest.starts_with ("\xEF\xBB\xBF"))
        rest.remove_prefix (3);

    // Lines after the last note are not part of the scale.
    const auto complete = [&]
    { return expecting == Expecting::tones && scale.tones.size() == (size_t)count; };

    // Comments and blanks advance the line number too. A count of 0 ends the loop at once and
    // returns a scale without tones.
    for (int lineNumber = 1; ! rest.empty() && ! complete(); ++lineNumber)
    {
        const auto lineEnd = rest.find ('\n');
        const auto line = rest.substr (0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr (lineEnd + 1);

        // Ahead of the description only a '!' in the first column marks a comment; an indented one
        // becomes the description, as does an empty line.
        if (line.starts_with ('!'))
            continue;

        const auto content = trim (line);
        const LineError error (lineNumber, line);

        if (expecting == Expecting::description)
        {
            scale.description = std::string (content);
            expecting = Expecting::count;
            continue;
        }

        // Blank lines between the numbers carry nothing; skipping them is kinder than failing.
        if (content.empty() || content.starts_with ('!'))
            continue;

        const auto token = firstToken (content);

        if (expecting == Expecting::count)
        {
            const auto [end, result] =
                std::from_chars (token.data(), token.data() + token.size(), count);
            // The end check refuses "12x", whose leading digits alone would parse.
            if (result != std::errc() || end != token.data() + token.size() || count < 0)
                error.raise ("expected the number of notes");
            expecting = Expecting::tones;
            continue;
        }

        scale.tones.push_back (parseTone (token, error));
    }

    if (expecting != Expecting::tones)
        throw TuningError ("Scala text ends before the number of notes");
    // A negative count was refused above, so the cast keeps its value.
    if (scale.tones.size() < (size_t)count)
        throw TuningError ("Scala text ends after " + std::to_string (scale.tones.size()) +
                           " of its " + std::to_string (count) + " notes");

    return scale;
}
} // namespace Tunings
