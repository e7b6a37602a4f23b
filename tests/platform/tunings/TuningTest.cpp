/*
 * Builds Tunings from a scale and a keyboard mapping and checks the pitch of single notes, in Hz,
 * as semitones away from equal temperament, and in the log frequency table behind both. Most
 * scales are 19 equal divisions written out as Scala text and parsed, so the parser is part of the
 * path. The expected values follow from one key being one scale step, counted from the mapping's
 * middle note. Other tests cover the ends of the table, very wide steps, refused reference
 * frequencies and renaming.
 */
#include "platform/tunings/Tunings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

namespace
{
// Writes a comment, a description, the count and one pitch per step. For 19 steps the first pitch
// is 63.157894736842... and the last 1200.000000000000000. The fixed format keeps the decimal
// point in the text, without which 1200 would be read as the ratio 1200/1 and not as cents.
std::string equalDivisions (int steps)
{
    std::string text = "! " + std::to_string (steps) + "-EDO\n" + std::to_string (steps) +
                       " equal divisions\n " + std::to_string (steps) + "\n";
    std::ostringstream pitches;
    pitches << std::setprecision (15) << std::fixed;
    for (int step = 1; step <= steps; ++step)
        pitches << " " << 1200.0 * step / steps << "\n";
    return text + pitches.str();
}

// Equal temperament from A = 440 Hz at note 69; note 60 gives 440 x 2^(-9/12) = 261.63 Hz.
double equalHz (int note) { return 440.0 * std::exp2 ((note - 69) / 12.0); }
} // namespace

TEST (DefaultTuning, IsEqualTemperamentWithTheRootOnMiddleC)
{
    const Tunings::Tuning tuning;

    EXPECT_NEAR (tuning.getFrequency (60), 261.6256, 1e-4);
    EXPECT_NEAR (tuning.getFrequency (69), 440.0, 1e-9);
    for (int note = Tunings::Tuning::lowestNote;
         note < Tunings::Tuning::lowestNote + Tunings::Tuning::numNotes; ++note)
        EXPECT_NEAR (tuning.getSemitonesFromEqual (note), 0.0, 1e-9) << note;

    const Tunings::KeyboardMapping mapping;
    EXPECT_EQ (mapping.middleNote, 60);
    EXPECT_EQ (mapping.referenceNote, 60);
    EXPECT_EQ (tuning.getKeyboardMapping().name, mapping.name);
}

TEST (ScalaTuning, NineteenEqualDivisionsOnTheDefaultMapping)
{
    const Tunings::Tuning tuning (Tunings::parseSCLData (equalDivisions (19)),
                                  Tunings::KeyboardMapping());

    EXPECT_NEAR (tuning.getFrequency (60), 261.6256, 1e-4);
    EXPECT_NEAR (tuning.getSemitonesFromEqual (60), 0.0, 1e-9);
    // One key up is one step of 12/19 = 0.632 semitones, where equal temperament would have risen
    // by 1.
    EXPECT_NEAR (tuning.getSemitonesFromEqual (61), 12.0 / 19.0 - 1.0, 1e-9); // -0.368
    // Note 79 is 19 keys above the root, one octave here but 19 semitones in equal temperament: 12
    // - 19 = -7. Note 41 mirrors it below the root.
    EXPECT_NEAR (tuning.getSemitonesFromEqual (79), -7.0, 1e-9);
    EXPECT_NEAR (tuning.getSemitonesFromEqual (41), 7.0, 1e-9);
    EXPECT_NEAR (tuning.getFrequency (79), 2 * tuning.getFrequency (60), 1e-9);

    // 12 x the table entry minus the note is the deviation.
    const auto& table = tuning.getLogFrequencyTable();
    // Note n sits at index n + 256, so negative notes have entries too. Entries are in octaves:
    // note 60 in equal temperament holds 5, and 12 x 5 - 60 = 0.
    EXPECT_NEAR (12.0 * table[60 + 256] - 60, tuning.getSemitonesFromEqual (60), 1e-12);
    EXPECT_NEAR (12.0 * table[61 + 256] - 61, tuning.getSemitonesFromEqual (61), 1e-12);
}

TEST (ScalaTuning, NotesBeyondTheTableReadItsEnds)
{
    const Tunings::Tuning tuning (Tunings::parseSCLData (equalDivisions (19)),
                                  Tunings::KeyboardMapping());
    const auto& table = tuning.getLogFrequencyTable();

    // The table covers notes -256 to 255. A note outside is clamped to the nearest end, and its
    // deviation is that of the end note, not one worked out from the number passed in.
    EXPECT_EQ (tuning.getLogFrequency (-300), table.front());
    EXPECT_EQ (tuning.getLogFrequency (1000), table.back());
    EXPECT_EQ (tuning.getSemitonesFromEqual (-300), tuning.getSemitonesFromEqual (-256));
    EXPECT_EQ (tuning.getSemitonesFromEqual (1000), tuning.getSemitonesFromEqual (255));
}

TEST (ScalaTuning, MappingPlacesTheRootAndTheReferenceFrequency)
{
    Tunings::KeyboardMapping mapping;
    // The root and the reference are separate notes here: scale steps are counted from 62, while
    // the whole tuning is shifted until note 69 sounds at 432 Hz.
    mapping.middleNote = 62;
    mapping.referenceNote = 69;
    mapping.referenceFrequency = 432.0;
    const Tunings::Tuning tuning (Tunings::parseSCLData (equalDivisions (19)), mapping);

    EXPECT_NEAR (tuning.getFrequency (69), 432.0, 1e-9);
    // Octaves lie 19 keys either side of the root, so these hold whatever frequency note 62 ends
    // up with.
    EXPECT_NEAR (tuning.getFrequency (62 + 19), 2 * tuning.getFrequency (62), 1e-9);
    EXPECT_NEAR (tuning.getFrequency (62 - 19), tuning.getFrequency (62) / 2, 1e-9);
}

TEST (ScalaTuning, RatiosGiveJustIntervals)
{
    const Tunings::Tuning tuning (Tunings::parseSCLData ("just\n3\n5/4\n3/2\n2/1\n"),
                                  Tunings::KeyboardMapping());

    EXPECT_NEAR (tuning.getFrequency (61) / tuning.getFrequency (60), 1.25, 1e-12);
    EXPECT_NEAR (tuning.getFrequency (62) / tuning.getFrequency (60), 1.5, 1e-12);
    // The scale has three notes, so 57 is a full period below the root.
    EXPECT_NEAR (tuning.getFrequency (57) / tuning.getFrequency (60), 0.5, 1e-12);
    // One key below the root is the second degree of the period below: 3/2 divided by 2 is 0.75.
    EXPECT_NEAR (tuning.getFrequency (59) / tuning.getFrequency (60), 0.75, 1e-12);
}

TEST (ScalaTuning, SteepScalesStayFiniteAcrossTheTable)
{
    // Each key is 100000 / 1200 = 83.3 octaves from the next. Note 255 is then about 16250 octaves
    // above the root, far beyond what a double can hold in Hz, though its logarithm is a modest
    // number.
    const Tunings::Tuning tuning (Tunings::parseSCLData ("wide\n1\n100000.0\n"),
                                  Tunings::KeyboardMapping());

    for (const auto value : tuning.getLogFrequencyTable())
        ASSERT_TRUE (std::isfinite (value));
    EXPECT_NEAR (tuning.getFrequency (60), equalHz (60), 1e-9);
}

TEST (ScalaTuning, RefusesAReferenceFrequencyThatIsNotPositive)
{
    // NaN is in the list because each ordered comparison with it is false, so a check written as
    // "hz <= 0" would let it through.
    for (const double hz : {0.0, -440.0, std::nan ("")})
    {
        Tunings::KeyboardMapping mapping;
        mapping.referenceFrequency = hz;
        EXPECT_THROW (Tunings::Tuning (Tunings::Scale(), mapping), Tunings::TuningError) << hz;
    }
}

TEST (ScalaTuning, NamesCanChangeWithoutTouchingTheTable)
{
    Tunings::Tuning tuning (Tunings::parseSCLData (equalDivisions (19)),
                            Tunings::KeyboardMapping());
    // auto takes a copy here, so the comparison below is with the table as it was before the names
    // changed.
    const auto before = tuning.getLogFrequencyTable();

    tuning.setScaleName ("nineteen");
    tuning.setScaleDescription ("renamed");

    EXPECT_EQ (tuning.getScale().name, "nineteen");
    EXPECT_EQ (tuning.getScale().description, "renamed");
    EXPECT_EQ (tuning.getLogFrequencyTable(), before);
}
