/*
 * Fixes what a choc value yields when it is read as another type than the one it stores. A table
 * gives, for each input, the expected int32, float, flag and text, and one parameterised test
 * reads the input through both castToType and getWithDefault, which must agree. Where no
 * conversion exists the caller's fallback has to come back. Two further tests cover the wider
 * types, and get, which does not convert at all.
 */
#include "platform/choc/Json.h"
#include "tests/platform/choc/ValuePrinter.h"
#include "platform/choc/Value.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace value = choc::value;

namespace
{
// None of the table's rows expects these values as a real result, so a returned fallback cannot be
// mistaken for a conversion.
constexpr int32_t intFallback = -77;
constexpr float floatFallback = -7.5f;
const std::string textFallback = "fallback";
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

/** One value read as each of the four kinds; an empty expectation means the fallback. */
struct Conversion
{
    const char* what;
    value::Value input;
    // Integers keep their low 32 bits, so 2 to the power of 32 plus 7 gives 7, whereas
    // floating-point values and texts out of range saturate. Text is read up to the first
    // character that does not fit: "3e2" is 3 here but 300 as a float, and ".5" has no leading
    // digits and takes the fallback.
    std::optional<int32_t> asInt;
    std::optional<float> asFloat;
    // Numbers are true unless zero, and NaN counts as true. Text is true for exactly "true" or for
    // a leading integer other than zero, and false for "0". The text "false" has no conversion, so
    // it gives the fallback, even if that is true.
    std::optional<bool> asFlag;
    // Set for string inputs alone: numbers and flags are not turned into text. The empty string is
    // a real result, not a missing one.
    std::optional<std::string> asText;
};

// Lets GoogleTest name the row in its messages instead of dumping the struct's bytes.
void PrintTo (const Conversion& c, std::ostream* os) { *os << c.what; }

class ConversionTable : public ::testing::TestWithParam<Conversion>
{
};

// The parser stores a number without point or exponent as int64 if it fits and other numbers as
// float64, so the choice of text also picks the stored type.
value::Value parsed (const char* json) { return choc::json::parse (json); }
} // namespace

TEST_P (ConversionTable, CastToTypeAndGetWithDefaultAgree)
{
    const auto& c = GetParam();
    // The view does not own its data; it relies on the parameter, which lives throughout the test.
    const value::ValueView v = c.input;

    EXPECT_EQ (v.castToType<int32_t> (intFallback), c.asInt.value_or (intFallback));
    EXPECT_EQ (v.getWithDefault<int32_t> (intFallback), c.asInt.value_or (intFallback));

    for (float f : {v.castToType<float> (floatFallback), v.getWithDefault<float> (floatFallback)})
    {
        // NaN is unequal to itself, so an ordinary comparison would fail on a correct result.
        if (c.asFloat && std::isnan (*c.asFloat))
            EXPECT_TRUE (std::isnan (f));
        else
            EXPECT_FLOAT_EQ (f, c.asFloat.value_or (floatFallback));
    }

    // A flag has two values, so with a single fallback a converted result could match it by
    // chance. Trying both tells "converted to false" from "returned the fallback".
    for (bool fallback : {false, true})
    {
        EXPECT_EQ (v.castToType<bool> (fallback), c.asFlag.value_or (fallback)) << fallback;
        EXPECT_EQ (v.getWithDefault<bool> (fallback), c.asFlag.value_or (fallback)) << fallback;
    }

    EXPECT_EQ (v.castToType<std::string> (textFallback), c.asText.value_or (textFallback));
    EXPECT_EQ (v.getWithDefault<std::string> (textFallback), c.asText.value_or (textFallback));
    EXPECT_EQ (v.castToType ("fallback"), c.asText.value_or (textFallback));
    // A string_view does not keep its characters alive. The fallback here is a namespace-scope
    // string, so a view of it stays valid for the comparison.
    EXPECT_EQ (v.castToType<std::string_view> (textFallback), c.asText.value_or (textFallback));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Kinds, ConversionTable, ::testing::Values (
    //          what                      input                          int32          float          flag   text
    Conversion{"int32",                   value::createInt32 (5),        5,             5.0f,          true,  {}},
    Conversion{"int32 zero",              value::createInt32 (0),        0,             0.0f,          false, {}},
    Conversion{"int64 keeps low bits",    value::createInt64 ((int64_t{1} << 32) + 7), 7, 4294967303.0f, true, {}},
    Conversion{"int64 into sign bit",     value::createInt64 (int64_t{1} << 31), std::numeric_limits<int32_t>::min(), 2147483648.0f, true, {}},
    Conversion{"int64 from JSON",         parsed ("-12"),                -12,           -12.0f,        true,  {}},
    Conversion{"float truncates",         parsed ("2.9"),                2,             2.9f,          true,  {}},
    Conversion{"negative truncates up",   parsed ("-2.9"),               -2,            -2.9f,         true,  {}},
    Conversion{"float below one",         value::createFloat32 (0.5f),   0,             0.5f,          true,  {}},
    Conversion{"float zero",              parsed ("0.0"),                0,             0.0f,          false, {}},
    Conversion{"huge float saturates",    parsed ("1e300"),              std::numeric_limits<int32_t>::max(), INFINITY, true, {}},
    Conversion{"NaN",                     value::createFloat64 (notANumber), {},         notANumber,          true,  {}},
    Conversion{"true",                    parsed ("true"),               1,             1.0f,          true,  {}},
    Conversion{"false",                   parsed ("false"),              0,             0.0f,          false, {}},
    Conversion{"numeric text",            parsed (R"("42")"),            42,            42.0f,         true,  "42"},
    Conversion{"blanks sign and rest",    parsed (R"(" \t-12abc")"),     -12,           -12.0f,        true,  " \t-12abc"},
    Conversion{"plus sign",               parsed (R"("+7")"),            7,             7.0f,          true,  "+7"},
    Conversion{"text with fraction",      parsed (R"("12.7")"),          12,            12.7f,         true,  "12.7"},
    Conversion{"text with exponent",      parsed (R"("3e2")"),           3,             300.0f,        true,  "3e2"},
    Conversion{"text of zero",            parsed (R"("0")"),             0,             0.0f,          false, "0"},
    Conversion{"fraction only",           parsed (R"(".5")"),            {},            0.5f,          {},    ".5"},
    Conversion{"text true",               parsed (R"("true")"),          {},            {},            true,  "true"},
    Conversion{"text false",              parsed (R"("false")"),         {},            {},            {},    "false"},
    Conversion{"text TRUE",               parsed (R"("TRUE")"),          {},            {},            {},    "TRUE"},
    Conversion{"words",                   parsed (R"("abc")"),           {},            {},            {},    "abc"},
    Conversion{"sign apart from digits",  parsed (R"("- 5")"),           {},            {},            {},    "- 5"},
    Conversion{"text nan",                parsed (R"("nan")"),           {},            {},            {},    "nan"},
    Conversion{"text Infinity",           parsed (R"("Infinity")"),      {},            {},            {},    "Infinity"},
    Conversion{"huge text saturates",     parsed (R"("99999999999")"),   std::numeric_limits<int32_t>::max(), 99999999999.0f, true, "99999999999"},
    Conversion{"empty text",              parsed (R"("")"),              {},            {},            {},    ""},
    Conversion{"void",                    value::Value(),                {},            {},            {},    {}},
    Conversion{"array",                   parsed ("[1]"),                {},            {},            {},    {}},
    Conversion{"object",                  parsed (R"({"a": 1})"),        {},            {},            {},    {}}),
    [] (const auto& info)
    {
        // Turns the description into a legal test name, with underscores for anything but letters
        // and digits: "int32 zero" becomes int32_zero.
        std::string name;
        for (const char* c = info.param.what; *c != 0; ++c)
            name += std::isalnum ((unsigned char) *c) ? *c : '_';
        return name;
    });
// clang-format on

TEST (Conversion, WideTypesKeepWhatNarrowOnesLose)
{
    // The low 32 bits of this number are all zero, so an int32 read would lose it entirely, while
    // int64 and double hold it exactly.
    const auto big = value::createInt64 (int64_t{1} << 40);
    EXPECT_EQ (big.castToType<int64_t> (0), int64_t{1} << 40);
    EXPECT_EQ (big.castToType<double> (0), 1099511627776.0);

    // Text beyond the int32 range is read in full when int64 is asked for; saturation starts at
    // the limits of the requested type, as the next check shows.
    EXPECT_EQ (choc::json::parse (R"("-9000000000")").castToType<int64_t> (0), -9000000000);
    EXPECT_EQ (choc::json::parse ("-1e30").castToType<int64_t> (0),
               std::numeric_limits<int64_t>::min());
    EXPECT_EQ (choc::json::parse ("0.1").castToType<double> (0), 0.1);
    // Leading blanks are skipped and the trailing x is ignored, as for integers.
    EXPECT_EQ (choc::json::parse (R"("  2.5e-3x")").castToType<double> (0), 2.5e-3);
    EXPECT_EQ (choc::json::parse (R"("1e999")").castToType<double> (-1), -1); // no such double
}

TEST (Conversion, ExactReadsDoNotConvert)
{
    // Parsed as int64, so get succeeds for that type alone among the numeric ones tried. Asking
    // for int32 or double throws although 3 would fit both.
    const auto number = choc::json::parse ("3");
    EXPECT_EQ (number.get<int64_t>(), 3);
    EXPECT_THROW ((void)number.get<int32_t>(), value::Error);
    EXPECT_THROW ((void)number.get<double>(), value::Error);
    EXPECT_EQ (choc::json::parse (R"("x")").get<std::string>(), "x");
}
