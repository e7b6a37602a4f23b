/*
 * Pins the exact texts that numbers are displayed as and the numbers that typed texts are read as.
 * Table rows pair a function pointer with an input and its expected result, so two short test
 * bodies, one for display and one for reading, serve all the units in the tables. Round trips feed
 * displayed texts back to the readers. The rest covers fraction texts, plain number notations and
 * a swapped global locale, which has to be put back.
 */
#include "framework/core/DisplayFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <ostream>

namespace df = palvex::DisplayFunctions;
using palvex::DisplayValue;

namespace
{
struct DisplayCase
{
    const char* function;
    DisplayValue (*display) (float);
    float value;
    const char* text;
    const char* suffix;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DisplayCase; otherwise a failing case prints as raw bytes.
void PrintTo (const DisplayCase& c, std::ostream* os)
{
    *os << c.function << "(" << c.value << ")";
}

class DisplayTexts : public ::testing::TestWithParam<DisplayCase>
{
};

// In the percent rows halves round away from zero, so 0.125f (12.5 percent) shows as 13 and
// -0.125f as -13, while -0.001f gives 0 without a minus sign.
TEST_P (DisplayTexts, GiveExactValueAndSuffix)
{
    const auto& c = GetParam();
    const auto shown = c.display (c.value);
    // Decoding as UTF-8 makes the two bytes of the degree sign one character.
    EXPECT_EQ (shown.value, juce::String (juce::CharPointer_UTF8 (c.text)));
    EXPECT_EQ (shown.suffix, juce::String (juce::CharPointer_UTF8 (c.suffix)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Percent, DisplayTexts, ::testing::Values (
    DisplayCase{"percent", df::percentDisplay, 0.125f, "13", "%"},
    DisplayCase{"percent", df::percentDisplay, -0.125f, "-13", "%"},
    DisplayCase{"percent", df::percentDisplay, 1.0f, "100", "%"},
    DisplayCase{"percent", df::percentDisplay, 0.0f, "0", "%"},
    DisplayCase{"percent", df::percentDisplay, -0.001f, "0", "%"}));

// The cut to -inf is made on the value, not on the rounded text: -60 loses its number and unit,
// while -59.999 keeps both although it shows as -60.00. A tiny negative keeps its sign here,
// unlike in percent.
INSTANTIATE_TEST_SUITE_P (Decibels, DisplayTexts, ::testing::Values (
    DisplayCase{"db", df::dbDisplay, -60.0f, "-inf", ""},
    DisplayCase{"db", df::dbDisplay, -75.0f, "-inf", ""},
    DisplayCase{"db", df::dbDisplay, -59.999f, "-60.00", "db"},
    DisplayCase{"db", df::dbDisplay, 0.00005f, "0.00", "db"},
    DisplayCase{"db", df::dbDisplay, -0.004f, "-0.00", "db"},
    DisplayCase{"db", df::dbDisplay, -3.5f, "-3.50", "db"},
    DisplayCase{"db", df::dbDisplay, 12.0f, "12.00", "db"}));

INSTANTIATE_TEST_SUITE_P (Time, DisplayTexts, ::testing::Values (
    DisplayCase{"time", df::timeDisplay, 0.0f, "0", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.18f, "180", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.05f, "50.0", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.005f, "5.00", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.0005f, "0.500", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.00005f, "0.050", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.998f, "998", "ms"},
    DisplayCase{"time", df::timeDisplay, 0.999f, "1.00", "s"},
    DisplayCase{"time", df::timeDisplay, 2.5f, "2.50", "s"},
    DisplayCase{"time", df::timeDisplay, -0.1f, "-100.000", "ms"}));

// Exactly 100 still has one decimal; above it the fraction is cut, not rounded, so 100.7 shows as
// 100. For thousands the k belongs to the value and the suffix stays Hz.
INSTANTIATE_TEST_SUITE_P (Frequency, DisplayTexts, ::testing::Values (
    DisplayCase{"freq", df::freqDisplay, 440.0f, "440", "Hz"},
    DisplayCase{"freq", df::freqDisplay, 100.0f, "100.0", "Hz"},
    DisplayCase{"freq", df::freqDisplay, 100.7f, "100", "Hz"},
    DisplayCase{"freq", df::freqDisplay, 10.0f, "10.00", "Hz"},
    DisplayCase{"freq", df::freqDisplay, 12345.0f, "12.3k", "Hz"},
    DisplayCase{"freq", df::freqDisplay, 20000.0f, "20.0k", "Hz"}));

// Semitones round to the nearest whole, halves away from zero, and the cents carry the signed
// rest, so 2.5 is 3 semitones less 50 cents. The rest is cut to whole cents: 3.12f lies just below
// 3.12 and shows 11, not 12.
INSTANTIATE_TEST_SUITE_P (Semitones, DisplayTexts, ::testing::Values (
    DisplayCase{"semitone", df::semitoneDisplay, 0.0f, "0st +0ct", ""},
    DisplayCase{"semitone", df::semitoneDisplay, -0.25f, "0st -25ct", ""},
    DisplayCase{"semitone", df::semitoneDisplay, 12.0f, "12st +0ct", ""},
    DisplayCase{"semitone", df::semitoneDisplay, 2.5f, "3st -50ct", ""},
    DisplayCase{"semitone", df::semitoneDisplay, -2.5f, "-3st +50ct", ""},
    DisplayCase{"semitone", df::semitoneDisplay, 3.12f, "3st +11ct", ""}));

INSTANTIATE_TEST_SUITE_P (OtherUnits, DisplayTexts, ::testing::Values (
    DisplayCase{"cent", df::centDisplay, 50.0f, "50.00", "ct"},
    DisplayCase{"cent", df::centDisplay, -12.345f, "-12.35", "ct"},
    DisplayCase{"degree", df::degreeDisplay, 90.0f, "90", "\xc2\xb0"},
    DisplayCase{"degree", df::degreeDisplay, 0.25f, "0.25", "\xc2\xb0"},
    DisplayCase{"degree", df::degreeDisplay, 1234567.0f, "1.23457e+06", "\xc2\xb0"},
    DisplayCase{"sync", df::syncDisplay, 0.25f, "1/4", "note"},
    DisplayCase{"sync", df::syncDisplay, 2.0f, "2", "note"}));
// clang-format on

struct InputCase
{
    const char* function;
    float (*input) (const juce::String&);
    const char* text;
    float expected;
};

void PrintTo (const InputCase& c, std::ostream* os)
{
    *os << c.function << "(\"" << c.text << "\")";
}

class InputTexts : public ::testing::TestWithParam<InputCase>
{
};

TEST_P (InputTexts, ReadTheValue)
{
    const auto& c = GetParam();
    const auto read = c.input (juce::String (juce::CharPointer_UTF8 (c.text)));
    // The difference of two infinities is NaN and would fail a nearness check. For finite values
    // the tolerance grows with the expected value: 0.00001 for 0.5, but 0.123 for 12300.
    if (std::isinf (c.expected))
        EXPECT_EQ (read, c.expected);
    else
        EXPECT_NEAR (read, c.expected, 1.0e-5f * std::max (1.0f, std::abs (c.expected)));
}

constexpr auto inf = std::numeric_limits<float>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P (Percent, InputTexts, ::testing::Values (
    InputCase{"percent", df::percentInput, "50%", 0.5f},
    InputCase{"percent", df::percentInput, " 12.5 %", 0.125f},
    InputCase{"percent", df::percentInput, "abc", 0.0f}));

// "-inf" is read as a real negative infinity, not as the -60 where the display starts to show it.
INSTANTIATE_TEST_SUITE_P (Decibels, InputTexts, ::testing::Values (
    InputCase{"db", df::dbInput, "-6", -6.0f},
    InputCase{"db", df::dbInput, "-3.50db", -3.5f},
    InputCase{"db", df::dbInput, "4 dB", 4.0f},
    InputCase{"db", df::dbInput, "-inf", -inf},
    InputCase{"db", df::dbInput, "", 0.0f}));

// A bare number counts as seconds. Only lower-case ms scales by a thousandth, so "250MS" is read
// as 250 seconds.
INSTANTIATE_TEST_SUITE_P (Time, InputTexts, ::testing::Values (
    InputCase{"time", df::timeInput, "250ms", 0.25f},
    InputCase{"time", df::timeInput, "1.5s", 1.5f},
    InputCase{"time", df::timeInput, "2", 2.0f},
    InputCase{"time", df::timeInput, "250MS", 250.0f},
    InputCase{"time", df::timeInput, "180 ms", 0.18f}));

INSTANTIATE_TEST_SUITE_P (Frequency, InputTexts, ::testing::Values (
    InputCase{"freq", df::freqInput, "440Hz", 440.0f},
    InputCase{"freq", df::freqInput, "440 hz", 440.0f},
    InputCase{"freq", df::freqInput, "12.3kHz", 12300.0f},
    InputCase{"freq", df::freqInput, "12.5kHz", 12500.0f},
    InputCase{"freq", df::freqInput, "2 k", 2000.0f},
    InputCase{"freq", df::freqInput, "100.0", 100.0f}));

INSTANTIATE_TEST_SUITE_P (Degrees, InputTexts, ::testing::Values (
    InputCase{"degree", df::degreeInput, "90\xc2\xb0", 90.0f},
    InputCase{"degree", df::degreeInput, "-45", -45.0f}));

// Each semitone adds 100 cents and the signed cent part is added to that, so "3ST -50CT" gives 300
// - 50 = 250.
INSTANTIATE_TEST_SUITE_P (Cents, InputTexts, ::testing::Values (
    InputCase{"cent", df::centInput, "1st 50ct", 150.0f},
    InputCase{"cent", df::centInput, "50ct", 50.0f},
    InputCase{"cent", df::centInput, "50.00ct", 50.0f},
    InputCase{"cent", df::centInput, "1st", 100.0f},
    InputCase{"cent", df::centInput, "3st +50ct", 350.0f},
    InputCase{"cent", df::centInput, "3ST -50CT", 250.0f},
    InputCase{"cent", df::centInput, "", 0.0f},
    InputCase{"cent", df::centInput, "1\n2\n3", 0.0f}));

// The cent part keeps its own sign whatever that of the semitones: "-3st +50ct" is -3 + 0.5 =
// -2.5.
INSTANTIATE_TEST_SUITE_P (Semitones, InputTexts, ::testing::Values (
    InputCase{"semitone", df::semitoneInput, "3", 3.0f},
    InputCase{"semitone", df::semitoneInput, "-0.5", -0.5f},
    InputCase{"semitone", df::semitoneInput, "3st +50ct", 3.5f},
    InputCase{"semitone", df::semitoneInput, "3st -50ct", 2.5f},
    InputCase{"semitone", df::semitoneInput, "0st -25ct", -0.25f},
    InputCase{"semitone", df::semitoneInput, "-3st +50ct", -2.5f},
    InputCase{"semitone", df::semitoneInput, "25ct", 0.25f}));

// One slash divides, but with two only the leading number counts, so "3/4/5" is 3. A zero
// denominator gives infinity.
INSTANTIATE_TEST_SUITE_P (Sync, InputTexts, ::testing::Values (
    InputCase{"sync", df::syncInput, "1/4", 0.25f},
    InputCase{"sync", df::syncInput, "1/4note", 0.25f},
    InputCase{"sync", df::syncInput, "2", 2.0f},
    InputCase{"sync", df::syncInput, "3/4/5", 3.0f},
    InputCase{"sync", df::syncInput, "1/0", inf}));
// clang-format on

TEST (DisplayRoundTrip, SemitoneAndCentTextsReadBackToTheValueShown)
{
    // These values lie on whole cents, because the text drops anything finer. The tolerance is
    // about half a cent, so a value such as 3.12f, shown as 3st +11ct, would miss it.
    for (auto v : {-12.0f, -2.5f, -0.25f, 0.0f, 0.5f, 3.75f, 11.99f})
    {
        const auto shown = df::semitoneDisplay (v);
        EXPECT_NEAR (df::semitoneInput (shown.toString()), v, 0.0051f) << shown.toString();
    }
    for (auto v : {-1200.0f, -37.5f, 0.0f, 12.25f})
        EXPECT_NEAR (df::centInput (df::centDisplay (v).toString()), v, 0.005f);
}

struct FractionCase
{
    float value;
    const char* text;
};

class FractionStrings : public ::testing::TestWithParam<FractionCase>
{
};

// Values halfway between two powers go to the larger one: 0.375 to 1/2 and 3 to 4. Half a grid
// step, 1/128, still becomes 1/64, but 1/256 becomes 0, as do negative values and NaN.
TEST_P (FractionStrings, SnapToPowersOfTwoOnThe64thsGrid)
{
    EXPECT_EQ (df::fractionString (GetParam().value), GetParam().text) << GetParam().value;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Lengths, FractionStrings, ::testing::Values (
    FractionCase{1.0f, "1"},
    FractionCase{0.5f, "1/2"},
    FractionCase{0.375f, "1/2"},
    FractionCase{0.25f, "1/4"},
    FractionCase{3.0f, "4"},
    FractionCase{1.0f / 16.0f, "1/16"},
    FractionCase{1.0f / 64.0f, "1/64"},
    FractionCase{1.0f / 128.0f, "1/64"},
    FractionCase{1.0f / 256.0f, "0"},
    FractionCase{0.0f, "0"},
    FractionCase{-1.0f, "0"},
    FractionCase{std::numeric_limits<float>::quiet_NaN(), "0"}));
// clang-format on

// Streams imbued with a locale like this one write "1,5"; the display texts must not.
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    // The character with value 3 means groups of three digits, so 1234.5 would come out as
    // "1.234,5".
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '.'; }
};

TEST (DisplayLocale, TextsUseAFullStopWhateverTheGlobalLocale)
{
    // The new locale owns the facet and deletes it. All results are collected before the old
    // locale returns, and the checks come after that, so failure messages and later tests do not
    // run under this one.
    const auto previous =
        std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    const auto db = df::dbDisplay (-3.5f).value;
    const auto time = df::timeDisplay (0.05f).value;
    const auto general = df::generalNotation (1234.5);
    const auto read = df::dbInput ("-3.5");
    std::locale::global (previous);

    EXPECT_EQ (db, "-3.50");
    EXPECT_EQ (time, "50.0");
    EXPECT_EQ (general, "1234.5");
    EXPECT_EQ (read, -3.5f);
}

// The general form keeps six significant digits and switches to an exponent beyond them. Reading
// skips leading spaces, stops at the first character that cannot continue the number, and gives 0
// if there is none.
TEST (NumberNotations, FollowTheStandardConversions)
{
    EXPECT_EQ (df::generalNotation (50.0), "50");
    EXPECT_EQ (df::generalNotation (0.25), "0.25");
    EXPECT_EQ (df::generalNotation (1234567.0), "1.23457e+06");
    EXPECT_EQ (df::fixedNotation (998.4, 0), "998");
    EXPECT_EQ (df::fixedNotation (0.5, 3), "0.500");
    EXPECT_EQ (df::readNumber ("  7.25xyz"), 7.25f);
    EXPECT_EQ (df::readNumber ("xyz"), 0.0f);
}
} // namespace
