/*
 * Feeds Scala text to parseSCLData and checks the Scale that comes back or the TuningError that is
 * thrown. The good texts go through comments, blank lines, the description, the note count and the
 * pitches in the order the parser meets them. The bad texts form a table run by one parameterised
 * test, which compares part of the error message instead of the exception alone. The last test
 * checks the default Scale and then parses its own rawText, tying the built-in scale to the
 * parser.
 */
#include "platform/tunings/Tunings.h"

#include <gtest/gtest.h>

#include <string>

using Tunings::parseSCLData;
using Tunings::TuningError;

namespace
{
// Turns the outcome of a parse into text, so a case that parses by mistake shows up as "(no
// error)" in the failure output. An exception of another type is not caught here and fails the
// test by itself.
std::string errorOf (const std::string& text)
{
    try
    {
        parseSCLData (text);
    }
    catch (const TuningError& error)
    {
        return error.what();
    }
    return "(no error)";
}
} // namespace

TEST (ScalaText, ReadsCentsRatiosAndWholeNumbersAfterCommentsAndDescription)
{
    const std::string text = "! meantone.scl\n"
                             "!\n"
                             "Quarter-comma meantone, more or less\n"
                             " 4\n"
                             "!\n"
                             " 193.157 major second\n"
                             " 3/2\n"
                             "   -50.0\n"
                             " 2\n";
    const auto scale = parseSCLData (text);

    EXPECT_EQ (scale.description, "Quarter-comma meantone, more or less");
    EXPECT_EQ (scale.rawText, text);
    // The file name in the first comment line is not taken as the scale's name.
    EXPECT_EQ (scale.name, "");
    ASSERT_EQ (scale.getNumDegrees(), 4);
    EXPECT_DOUBLE_EQ (scale.tones[0].cents, 193.157);
    EXPECT_FALSE (scale.tones[0].isRatio);
    // 1200 x log2(3/2) = 701.955 cents.
    EXPECT_NEAR (scale.tones[1].cents, 701.955, 1e-3);
    EXPECT_TRUE (scale.tones[1].isRatio);
    EXPECT_EQ (scale.tones[1].text, "3/2");
    EXPECT_DOUBLE_EQ (scale.tones[2].cents, -50.0);
    // The period is the last pitch: the whole number 2 means 2/1, which is 1200 cents, even though
    // the pitch before it is negative.
    EXPECT_DOUBLE_EQ (scale.getPeriodCents(), 1200.0);
}

TEST (ScalaText, AcceptsWindowsLineEndsByteOrderMarkBlankLinesAndAnEmptyDescription)
{
    // The byte order mark has to go before the first line can be seen as a comment. The first
    // blank line is then the description, while the later blank ones are skipped. "600." shows
    // that a bare trailing dot is enough to make a pitch cents.
    const auto scale = parseSCLData ("\xEF\xBB\xBF!x\r\n\r\n 2\r\n\r\n 600.\r\n\r\n 2/1\r\n");

    EXPECT_EQ (scale.description, "");
    ASSERT_EQ (scale.getNumDegrees(), 2);
    EXPECT_DOUBLE_EQ (scale.tones[0].cents, 600.0);
    EXPECT_DOUBLE_EQ (scale.tones[1].cents, 1200.0);
}

TEST (ScalaText, IgnoresLinesAfterTheLastNote)
{
    const auto scale = parseSCLData ("two\n1\n2/1\nthis is not a pitch\n");
    EXPECT_EQ (scale.getNumDegrees(), 1);
}

TEST (ScalaText, ZeroNotesIsAScaleButNotATuning)
{
    const auto scale = parseSCLData ("nothing\n0\n");
    EXPECT_EQ (scale.getNumDegrees(), 0);
    EXPECT_THROW (Tunings::Tuning (scale, Tunings::KeyboardMapping()), TuningError);
}

struct Malformed
{
    const char* text;
    const char* messagePart;
};

class MalformedScala : public ::testing::TestWithParam<Malformed>
{
};

TEST_P (MalformedScala, RaisesTuningErrorSayingWhatAndWhere)
{
    const auto message = errorOf (GetParam().text);
    EXPECT_NE (message, "(no error)");
    EXPECT_NE (message.find (GetParam().messagePart), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MalformedScala,
    ::testing::Values (
        Malformed{"", "ends before the number of notes"},
        Malformed{"! only comments\n!\n", "ends before the number of notes"},
        Malformed{"description only\n", "ends before the number of notes"},
        Malformed{"d\ntwelve\n", "line 2 (\"twelve\"): expected the number of notes"},
        Malformed{"d\n-3\n", "line 2"}, Malformed{"d\n99999999999999999999\n", "line 2"},
        Malformed{"d\n3\n100.0\n2/1\n", "ends after 2 of its 3 notes"},
        Malformed{"d\n2\n100.0\n3/0\n", "line 4 (\"3/0\")"}, Malformed{"d\n1\n0/5\n", "above zero"},
        Malformed{"d\n1\n-3/2\n", "cannot be negative"},
        Malformed{"d\n1\nfifth\n", "expected a ratio"},
        Malformed{"d\n1\n3/2/1\n", "expected a ratio"},
        Malformed{"d\n1\n1.2.3\n", "expected a pitch in cents"},
        Malformed{"d\n1\n1.0e999\n", "expected a pitch in cents"},
        Malformed{"d\n1\nnan.\n", "expected a pitch in cents"}));

TEST (DefaultScale, IsTwelveToneEqualTemperament)
{
    const Tunings::Scale scale;

    EXPECT_EQ (scale.description, "12 tone equal temperament");
    ASSERT_EQ (scale.getNumDegrees(), 12);
    // Degree 0 is the first step above the root, 100 cents, and degree 11 is the octave, 1200
    // cents. The root itself is not in the list.
    for (int degree = 0; degree < 12; ++degree)
        EXPECT_DOUBLE_EQ (scale.tones[(size_t)degree].cents, 100.0 * (degree + 1));

    // Its text reads back as the same scale.
    const auto reread = parseSCLData (scale.rawText);
    EXPECT_EQ (reread.description, scale.description);
    ASSERT_EQ (reread.getNumDegrees(), 12);
    EXPECT_DOUBLE_EQ (reread.getPeriodCents(), 1200.0);
}
