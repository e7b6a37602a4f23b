/*
 * Pins down the JSON parser and writer: the exact text written, the kind and value of what is
 * read, and the line and column reported for malformed input. Many tests run text through parse
 * and toString together, so they rely on the writer's one compact form, with a space after each
 * colon and comma. A table of malformed inputs drives one parameterised test. The last test
 * switches the process to a locale with a decimal comma and checks that numbers still use a full
 * stop.
 */
#include "platform/choc/Json.h"
#include "tests/platform/choc/ValuePrinter.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace value = choc::value;
using choc::json::parse;
using choc::json::ParseError;
using choc::json::toString;

namespace
{
// GoogleTest accepts just letters, digits and underscores in a parameter's name, so other
// characters become underscores: "non-hex unicode escape" gives non_hex_unicode_escape. Names
// within a suite must be unique, so two descriptions may not differ in punctuation alone.
std::string nameFrom (const char* what)
{
    std::string name;
    for (const char* c = what; *c != 0; ++c)
        name += std::isalnum ((unsigned char)*c) ? *c : '_';
    return name;
}

std::string roundTrip (const std::string& text) { return toString (parse (text)); }
} // namespace

TEST (JsonRoundTrip, CompactTextReadsBackToItself)
{
    // Each text is already in the writer's own form, so plain equality is enough. Numbers show
    // their kind: 1.0 and 123456789012.0 keep the ".0" that makes them read back as floating
    // point, and -0.0 keeps its sign.
    for (const char* text : {
             R"({"a": 1, "b": [1, 2]})",
             "[]",
             "{}",
             "null",
             "true",
             R"("text")",
             R"([1.5, -0.25, 1e+300, 5e-324, 0.1, 1.0, -0.0, 123456789012.0])",
             "[9223372036854775807, -9223372036854775808, 0]",
             R"({"x": {"y": [null, false, {}, []]}, "z": ""})",
             R"(["é", "😀", "\u0000", "\u001f\"\\"])",
         })
        EXPECT_EQ (roundTrip (text), text);
}

TEST (JsonRoundTrip, OtherSpellingsBecomeTheCompactForm)
{
    EXPECT_EQ (roundTrip (" \t\r\n{ \"a\" :1 , \"b\":[ 1,2 ] }\n "), R"({"a": 1, "b": [1, 2]})");
    // An exponent makes a number floating point even when its value is whole, hence the ".0" in
    // the result.
    EXPECT_EQ (roundTrip ("1E2"), "100.0");
    // Without a point or exponent this is an integer, which has no negative zero, so the sign
    // goes.
    EXPECT_EQ (roundTrip ("-0"), "0");
    EXPECT_EQ (roundTrip (R"("\/\b\f\n\r\t\u00e9\u20AC")"),
               "\"/\\u0008\\u000c\\u000a\\u000d\\u0009é€\"");
    EXPECT_EQ (roundTrip ("\xef\xbb\xbf[1]"), "[1]"); // a byte-order mark is skipped
}

TEST (JsonRoundTrip, ValuesSurviveWriteAndRead)
{
    // -3.25 is exact in binary, so it passes from float to text to double and back without
    // rounding.
    auto original = value::createObject ("Mapping", "name", "grand", "gainDB", -3.25f);
    auto layers = value::createEmptyArray();
    layers.addArrayElement (value::createObject ("Layer", "type", 2, "on", true));
    original.addMember ("layers", std::move (layers));
    original.addMember ("nothing", value::Value());

    const auto text = toString (original);
    EXPECT_EQ (text, R"({"name": "grand", "gainDB": -3.25, "layers": [{"type": 2, "on": true}], )"
                     R"("nothing": null})");

    const auto back = parse (text);
    EXPECT_EQ (back["name"].getString(), "grand");
    EXPECT_EQ (back["gainDB"].castToType<float> (0), -3.25f);
    EXPECT_EQ (back["layers"][0]["type"].castToType<int32_t> (0), 2);
    // A void value is written as null, and null is read as void, so the two forms match in both
    // directions.
    EXPECT_TRUE (back["nothing"].isVoid());
    EXPECT_EQ (toString (back), text);
}

TEST (JsonRead, NumberKinds)
{
    EXPECT_EQ (parse ("5").getInt64(), 5);
    // The magnitude of this number is one more than the largest int64_t, so it fits solely because
    // of its sign.
    EXPECT_EQ (parse ("-9223372036854775808").getInt64(), std::numeric_limits<int64_t>::min());
    // One past the largest int64_t turns into a double instead of wrapping or failing. The value
    // is 2 to the power of 63, which a double holds exactly.
    EXPECT_EQ (parse ("9223372036854775808").getFloat64(), 9223372036854775808.0);
    EXPECT_EQ (parse ("5.0").getFloat64(), 5.0);
    EXPECT_EQ (parse ("5e0").getFloat64(), 5.0);
    // A well-formed number beyond the range of double is no parse error: it becomes an infinity,
    // or zero when it is too small.
    EXPECT_EQ (parse ("1e999").getFloat64(), std::numeric_limits<double>::infinity());
    EXPECT_EQ (parse ("-1e999").getFloat64(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (parse ("1e-999").getFloat64(), 0.0);
    // The exponent by itself is within range here; the zeros after the point push the value below
    // the smallest double. In the next line the long run of digits before the exponent pushes it
    // over the largest.
    EXPECT_EQ (parse ("0.0000000000000000000000000000001e-300").getFloat64(), 0.0);
    EXPECT_TRUE (std::isinf (parse ("100000000000000000000000000000000000e300").getFloat64()));
    // -0.0 compares equal to 0.0, so the sign that survives underflow has to be asked for with
    // signbit.
    EXPECT_TRUE (std::signbit (parse ("-1e-999").getFloat64()));
    EXPECT_TRUE (parse ("null").isVoid());
}

TEST (JsonRead, RepeatedMemberKeepsTheLastValueAtTheFirstPlace)
{
    // The later value wins, but the member stays where its name first appeared, so "a" is still
    // ahead of "b".
    EXPECT_EQ (roundTrip (R"({"a": 1, "b": 2, "a": 3})"), R"({"a": 3, "b": 2})");

    // The loop writes k0 to k39, each with a trailing comma, and the next line adds two repeated
    // names and one new one. That makes 41 members and not 43: k20 is still at index 20, and "new"
    // follows the first forty at index 40.
    std::string big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string (i) + "\": " + std::to_string (i) + ", ";
    big += R"("k20": "again", "k39": "last", "new": 0})";

    const auto v = parse (big);
    EXPECT_EQ (v.size(), 41u);
    EXPECT_EQ (v["k20"].getString(), "again");
    EXPECT_EQ (v.getObjectMemberAt (20).name, "k20");
    EXPECT_EQ (v["k39"].getString(), "last");
    EXPECT_EQ (v.getObjectMemberAt (40).name, "new");
}

TEST (JsonRead, EscapesAndSurrogatePairs)
{
    // The two halves join into one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which
    // takes four bytes in UTF-8.
    EXPECT_EQ (parse (R"("\ud83d\ude00")").getString(), "\xf0\x9f\x98\x80");
    EXPECT_EQ (parse (R"("\uD834\uDD1E")").getString(), "\xf0\x9d\x84\x9e");
    // The length is given because a string built from the bare literal would end at the NUL.
    EXPECT_EQ (parse (R"("a\u0000b")").getString(), std::string ("a\0b", 3));
    EXPECT_EQ (parse (R"("\"\\\/")").getString(), "\"\\/");
}

TEST (JsonRead, ObjectsHaveNoTypeName)
{
    EXPECT_EQ (parse (R"({"a": 1})").getObjectTypeName(), "");
}

TEST (JsonRead, DeepNestingUpToTheLimitParses)
{
    // 512 levels are the deepest that parse. The malformed inputs hold the other side of the
    // limit: with 513 brackets the error is at column 513.
    const std::string nested = std::string (512, '[') + std::string (512, ']');
    EXPECT_EQ (toString (parse (nested)), nested);
}

TEST (JsonWrite, TypeNamesAreNotWritten)
{
    const auto response = value::createObject ("Response", "status", "ok", "data", value::Value());
    EXPECT_EQ (toString (response), R"({"status": "ok", "data": null})");
}

TEST (JsonWrite, FloatsTakeTheShortestTextThatReadsBack)
{
    // The same digits are expected from both widths. Widening 0.1f to double before formatting
    // would give 0.10000000149011612, so the writer has to choose digits for the width the value
    // is stored in.
    EXPECT_EQ (toString (value::createFloat64 (0.1)), "0.1");
    EXPECT_EQ (toString (value::createFloat32 (0.1f)), "0.1");
    EXPECT_EQ (toString (value::createFloat32 (0.8f)), "0.8");
    // A whole number still gets ".0"; without it the text would read back as an integer.
    EXPECT_EQ (toString (value::createFloat32 (16777216.0f)), "16777216.0");
    EXPECT_EQ (toString (value::createFloat64 (1e21)), "1e+21");
    EXPECT_EQ (toString (value::createFloat64 (-0.0)), "-0.0");

    // The comparison below is exact, not approximate. The values include the smallest positive
    // double and the largest finite one, where a lost digit is most likely to change the result.
    for (double d :
         {1.0 / 3.0, 2.0 / 3.0 * 1e-200, 6.02214076e23, 4.9e-324, 1.7976931348623157e308})
    {
        const auto text = toString (value::createFloat64 (d));
        EXPECT_EQ (parse (text).getFloat64(), d) << text;
    }

    // The parser makes a double of the text, so the round trip for a float is complete only after
    // the cast back to float.
    const float f = 1.0f / 3.0f;
    EXPECT_EQ (parse (toString (value::createFloat32 (f))).castToType<float> (0), f);
}

TEST (JsonWrite, NonFiniteNumbersBecomeStrings)
{
    // JSON has no number for these values, and the parser rejects a bare NaN or Infinity, so
    // quoting them keeps the output parseable. They come back as strings, not as numbers.
    const auto inf = std::numeric_limits<double>::infinity();
    auto list = value::createEmptyArray();
    list.addArrayElement (std::numeric_limits<double>::quiet_NaN());
    list.addArrayElement (inf);
    list.addArrayElement (-inf);
    list.addArrayElement (std::numeric_limits<float>::infinity());

    EXPECT_EQ (toString (list), R"(["NaN", "Infinity", "-Infinity", "Infinity"])");
}

TEST (JsonWrite, IntegersAndBooleans)
{
    auto list = value::createEmptyArray();
    list.addArrayElement (std::numeric_limits<int32_t>::min());
    list.addArrayElement (std::numeric_limits<int64_t>::max());
    list.addArrayElement (false);
    EXPECT_EQ (toString (list), "[-2147483648, 9223372036854775807, false]");
}

TEST (JsonWrite, LineBreakFormIndentsEachElement)
{
    // Nesting adds two spaces a level, but an empty array or object stays closed up on one line.
    const auto v = parse (R"({"a": 1, "b": [1, {}], "c": {"d": []}})");
    EXPECT_EQ (toString (v, true), "{\n"
                                   "  \"a\": 1,\n"
                                   "  \"b\": [\n"
                                   "    1,\n"
                                   "    {}\n"
                                   "  ],\n"
                                   "  \"c\": {\n"
                                   "    \"d\": []\n"
                                   "  }\n"
                                   "}");
    // Compares values and not texts, since the line breaks and indentation do not belong to the
    // value.
    EXPECT_EQ (parse (toString (v, true)), v);
}

TEST (JsonWrite, EscapesQuotesBackslashesAndEveryControlCharacter)
{
    EXPECT_EQ (toString (value::createString ("say \"hi\" \\ bye")), R"("say \"hi\" \\ bye")");

    // Starts at zero, so NUL is covered too. Characters that have a short escape, such as line
    // feed, are also expected in the four-digit form.
    for (char32_t c = 0; c < 0x20; ++c)
    {
        // Built from a count and a character, so that for c == 0 the string holds one NUL instead
        // of being empty.
        const std::string raw (1, static_cast<char> (c));
        char expected[16];
        std::snprintf (expected, sizeof (expected), "\"\\u%04x\"", static_cast<unsigned> (c));
        EXPECT_EQ (toString (value::createString (raw)), expected) << unsigned (c);
        EXPECT_EQ (parse (expected).getString(), raw);
    }

    EXPECT_EQ (toString (value::createString ("\x7f")), R"("\u007f")");
    // The character is two bytes in UTF-8 but gives one escape, so the writer must decode before
    // it decides. U+00A0 in the next line lies just past the C1 range and is written as it is.
    EXPECT_EQ (toString (value::createString ("\xc2\x85")), R"("\u0085")"); // C1 next line
    EXPECT_EQ (toString (value::createString ("\xc2\xa0")), "\"\xc2\xa0\"");
}

TEST (JsonWrite, EscapesTheLineAndParagraphSeparators)
{
    // The literal is split because a hex escape takes in all the hex digits that follow: \xa8b
    // would be read as one escape, swallowing the b.
    const std::string separators = "a\xe2\x80\xa8"
                                   "b\xe2\x80\xa9"
                                   "c";
    EXPECT_EQ (toString (value::createString (separators)), R"("a\u2028b\u2029c")");
    EXPECT_EQ (parse (toString (value::createString (separators))).getString(), separators);
}

TEST (JsonWrite, MemberNamesAreEscapedToo)
{
    auto object = value::createObject ("T");
    object.addMember ("line\nbreak \"quoted\"", 1);
    // A name goes through the same escaping as a string value; otherwise the line break and quotes
    // would make the object unreadable.
    EXPECT_EQ (toString (object), R"({"line\u000abreak \"quoted\"": 1})");
    EXPECT_EQ (parse (toString (object)).getObjectMemberAt (0).name, "line\nbreak \"quoted\"");
}

TEST (JsonWrite, BytesThatAreNotUTF8BecomeReplacementCharacters)
{
    // \xff can never occur in UTF-8, and \xc3 opens a two-byte sequence that the string's end cuts
    // short. Each becomes U+FFFD, the bytes ef bf bd, so the parser, which refuses invalid UTF-8,
    // can read the result.
    const auto text = toString (value::createString ("a\xff"
                                                     "b\xc3"));
    EXPECT_EQ (text, "\"a\xef\xbf\xbd"
                     "b\xef\xbf\xbd\"");
    EXPECT_NO_THROW (parse (text));
}

TEST (JsonWrite, EscapedQuotedStringMatchesTheWriter)
{
    EXPECT_EQ (choc::json::getEscapedQuotedString ("a\"\n"), R"("a\"\u000a")");
}

namespace
{
// One input that parse must refuse, with the place it must report. The text is a std::string so
// that a NUL inside it is kept.
struct Malformed
{
    // Serves as the printed form and, through nameFrom, as the test's name.
    const char* what;
    std::string text;
    // Both count from 1, and columns count characters, not bytes: in the row with two é the stray
    // x is at column 7 although eight bytes precede it. Something left unterminated is reported
    // where it began, a trailing comma at the bracket after it. In the row of nested objects each
    // level takes five characters, so the 513th opens at 512 * 5 + 1 = 2561.
    size_t line, column;
};

// GoogleTest finds this by argument-dependent lookup and uses it in its messages; without it the
// struct would be shown as raw bytes.
void PrintTo (const Malformed& m, std::ostream* os) { *os << m.what; }

class MalformedJson : public ::testing::TestWithParam<Malformed>
{
};
} // namespace

TEST_P (MalformedJson, GivesAParseErrorWithItsPosition)
{
    const auto& m = GetParam();
    try
    {
        (void)parse (m.text);
        // Reached when parse accepts the text. An exception of another type is not caught below,
        // so it fails the test as well.
        FAIL() << "parsed";
    }
    catch (const ParseError& e)
    {
        EXPECT_EQ (e.getLine(), m.line) << e.what();
        EXPECT_EQ (e.getColumn(), m.column) << e.what();
        const std::string where =
            "line " + std::to_string (m.line) + ", column " + std::to_string (m.column);
        EXPECT_NE (std::string (e.what()).find (where), std::string::npos) << e.what();
        EXPECT_FALSE (e.getDescription().empty());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Inputs, MalformedJson, ::testing::Values (
    Malformed{"empty text",                    "",                               1, 1},
    Malformed{"only blanks",                   "  \n ",                          2, 2},
    Malformed{"unterminated string",           R"(["abc)",                       1, 2},
    Malformed{"unterminated escape",           R"("abc\)",                       1, 5},
    Malformed{"unterminated object",           R"({"a": 1)",                     1, 1},
    Malformed{"unterminated nested object",    R"([{"a": {"b": 1})",             1, 2},
    Malformed{"object ends after comma",       R"({"a": 1,)",                    1, 1},
    Malformed{"object ends after name",        R"({"a")",                        1, 1},
    Malformed{"unterminated array",            "[1, 2",                          1, 1},
    Malformed{"missing colon",                 R"({"a" 1})",                     1, 6},
    Malformed{"unquoted name",                 "{a: 1}",                         1, 2},
    Malformed{"trailing comma in object",      R"({"a": 1,})",                   1, 9},
    Malformed{"trailing comma in array",       "[1,]",                           1, 4},
    Malformed{"missing comma",                 "[1 2]",                          1, 4},
    Malformed{"bad escape",                    R"("\x")",                        1, 2},
    Malformed{"short unicode escape",          R"("\u12")",                      1, 2},
    Malformed{"non-hex unicode escape",        R"("\u12g4")",                    1, 2},
    Malformed{"lone high surrogate",           R"("\ud800")",                    1, 2},
    Malformed{"high surrogate then letter",    R"("\ud800\u0041")",              1, 2},
    Malformed{"high surrogate then text",      R"("\ud800abc")",                 1, 2},
    Malformed{"lone low surrogate",            R"("\udc00")",                    1, 2},
    Malformed{"raw tab in string",             "\"a\tb\"",                       1, 3},
    Malformed{"raw line feed in string",       "\"a\nb\"",                       1, 3},
    Malformed{"trailing garbage",              "{} x",                           1, 4},
    Malformed{"second value",                  "1 2",                            1, 3},
    Malformed{"trailing NUL",                  std::string ("[1]\0", 4),         1, 4},
    Malformed{"literal runs on",               "truex",                          1, 5},
    Malformed{"cut-off literal",               "nul",                            1, 1},
    Malformed{"capitalised literal",           "True",                           1, 1},
    Malformed{"leading zero",                  "01",                             1, 1},
    Malformed{"point without digits",          "1.",                             1, 1},
    Malformed{"no digit before point",         ".5",                             1, 1},
    Malformed{"lone minus",                    "-",                              1, 1},
    Malformed{"plus sign",                     "+1",                             1, 1},
    Malformed{"exponent without digits",       "1e+",                            1, 1},
    Malformed{"hex number",                    "0x10",                           1, 2},
    Malformed{"NaN literal",                   "NaN",                            1, 1},
    Malformed{"Infinity literal",              "[Infinity]",                     1, 2},
    Malformed{"single quotes",                 "['a']",                          1, 2},
    Malformed{"comment",                       "[1] // no",                      1, 5},
    Malformed{"invalid byte in string",        "\"\xff\"",                       1, 2},
    Malformed{"overlong encoding",             "\"\xc0\xaf\"",                   1, 2},
    Malformed{"UTF-8 surrogate",               "\"\xed\xa0\x80\"",               1, 2},
    Malformed{"cut-off sequence",              "\"\xe2\x82\"",                   1, 2},
    Malformed{"past U+10FFFF",                 "\"\xf4\x90\x80\x80\"",           1, 2},
    Malformed{"stray continuation byte",       "\"ok\x80\"",                     1, 4},
    Malformed{"invalid byte outside strings",  "[\xff]",                         1, 2},
    Malformed{"error on a later line",         "{\n  \"a\": tru\n}",             2, 8},
    Malformed{"columns count characters",      "[\"\xc3\xa9\xc3\xa9\" x]",       1, 7},
    Malformed{"nesting past the limit",        std::string (513, '[') + std::string (513, ']'), 1, 513},
    Malformed{"very deep nesting",             std::string (200000, '['),        1, 513},
    Malformed{"deep objects",                  [] { std::string s; for (int i = 0; i < 600; ++i) s += "{\"a\":"; return s; }(), 1, 2561}),
    [] (const auto& info) { return nameFrom (info.param.what); });
// clang-format on

namespace
{
/** Switches the C library to a locale that writes 1,5 for one and a half, for as long as it
    lives, building one with localedef when none is installed. */
class CommaDecimalLocale
{
  public:
    // Tries the installed locales first and builds one in the temporary folder if none will do. On
    // failure it returns quietly with active still false, which the test takes as a reason to
    // skip.
    CommaDecimalLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (use (name))
                return;

        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv ("LOCPATH"))
            oldLocalePath = old;

        // localedef fills a directory named after the locale. LOCPATH is then set to the directory
        // above it, where setlocale looks the name up.
        const auto target = (folder / "de_DE.UTF-8").getFullPathName().toStdString();
        const auto command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        if (std::system (command.c_str()) != 0)
            return;

        setenv ("LOCPATH", folder.getFile().getFullPathName().toRawUTF8(), 1);
        changedLocalePath = true;
        use ("de_DE.UTF-8");
    }

    ~CommaDecimalLocale()
    {
        // The locale belongs to the whole process, so leaving it changed would affect the number
        // formatting of tests that run later.
        std::setlocale (LC_ALL, "C");
        if (changedLocalePath)
        {
            if (oldLocalePath.empty())
                unsetenv ("LOCPATH");
            else
                setenv ("LOCPATH", oldLocalePath.c_str(), 1);
        }
    }

    bool active = false;

  private:
    // As a member it is removed after the destructor's body has run, so a locale built in it keeps
    // its files until the switch back to "C".
    testing_support::TempDir folder;
    std::string oldLocalePath;
    bool changedLocalePath = false;

    // Returns whether the locale exists and really writes a comma. A locale that exists but uses
    // another decimal point stays set until the next attempt or the destructor replaces it.
    bool use (const char* name)
    {
        if (std::setlocale (LC_ALL, name) == nullptr)
            return false;
        active = std::string (std::localeconv()->decimal_point) == ",";
        return active;
    }
};
} // namespace

TEST (JsonLocale, NumbersUseAFullStopWhateverTheLocale)
{
    CommaDecimalLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "no locale with a decimal comma can be set here";

    EXPECT_EQ (toString (value::createFloat64 (1.5)), "1.5");
    EXPECT_EQ (toString (value::createFloat32 (-0.25f)), "-0.25");
    EXPECT_EQ (parse ("1.5").getFloat64(), 1.5);
    EXPECT_EQ (parse ("2.5e1").getFloat64(), 25.0);
    // A number inside a string takes a different route, the conversion in castToType, and that
    // must ignore the locale too.
    EXPECT_EQ (parse (R"("2.5")").castToType<float> (0), 2.5f);
    // The comma ends the number, leaving 2. A conversion that followed the locale, as strtod does,
    // would give 2.5.
    EXPECT_EQ (parse (R"("2,5")").castToType<double> (0), 2.0);
}
