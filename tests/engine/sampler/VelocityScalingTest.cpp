/*
 * Checks how VelocityScaling::scaleNoteVelocity carries a note's on and off velocities through two
 * curves. A 14-bit value is divided by 16383, read through the sampler's curve, scaled back and
 * rounded into the preSampler fields; that rounded result then goes through the mapping's curve in
 * the same way to give the final velocities. The tests also cover the values at the curves' edges,
 * empty curves, and the note fields that must come through unchanged.
 */
#include "engine/sampler/VelocityScaling.h"

#include <gtest/gtest.h>

using sampler2::VelocityScaling;

namespace
{
juce::MPEValue v14 (int value) { return juce::MPEValue::from14BitInt (value); }

// The control point has the same height as both ends, so inputs inside the segment read y and the
// expected velocity no longer depends on the one played.
SegmentCurve flatCurve (float y) { return SegmentCurve ({Segment ({0, y}, {1, y}, {0.5f, y})}); }

SegmentCurve straightCurve (CurvePoint from, CurvePoint to)
{
    // With the control point at the midpoint of the two ends, the segment does not bend.
    return SegmentCurve ({Segment (from, to, {(from.x + to.x) / 2, (from.y + to.y) / 2})});
}

// Passes an explicit empty list because a default-constructed SegmentCurve is not empty: it is
// close to the identity.
SegmentCurve emptyCurve() { return SegmentCurve (std::vector<Segment>{}); }

// Bend, pressure and timbre get different values, so a field copied into the wrong place would
// show.
juce::MPENote noteWith (int onVelocity, int offVelocity)
{
    juce::MPENote note (3, 64, v14 (onVelocity), v14 (9000), v14 (7000), v14 (5000),
                        juce::MPENote::keyDown);
    note.noteID = 77;
    note.noteOffVelocity = v14 (offVelocity);
    note.totalPitchbendInSemitones = 0.5;
    return note;
}
} // namespace

TEST (VelocityScaling, AppliesTheSamplersCurveThenTheMappings)
{
    // Halving then squaring-like: the two orders give different results.
    const auto sampler = straightCurve ({0, 0}, {1, 0.5f});
    const auto mapping = SegmentCurve ({Segment ({0, 0}, {1, 1}, {0.9f, 0.1f})});
    const auto scaled =
        VelocityScaling::scaleNoteVelocity (noteWith (12000, 4000), sampler, mapping);

    const auto expectedPre = [&] (int v)
    { return (int)std::lrint (sampler.getValue ((float)v / 16383.0f) * 16383.0f); };
    // Starts from the rounded 14-bit integer of the first stage, not from the unrounded curve
    // value, so rounding happens twice.
    const auto expectedFinal = [&] (int pre)
    { return (int)std::lrint (mapping.getValue ((float)pre / 16383.0f) * 16383.0f); };

    // 12000 / 16383 is about 0.732, halved to 0.366, or about 6000. The wide tolerance only
    // confirms the halving; the exact checks below use the curve's own readings.
    EXPECT_NEAR (scaled.preSamplerNoteOnVelocity.as14BitInt(), 6000, 200);
    EXPECT_EQ (scaled.preSamplerNoteOnVelocity.as14BitInt(), expectedPre (12000));
    EXPECT_EQ (scaled.preSamplerNoteOffVelocity.as14BitInt(), expectedPre (4000));
    EXPECT_EQ (scaled.noteOnVelocity.as14BitInt(),
               expectedFinal (scaled.preSamplerNoteOnVelocity.as14BitInt()));
    EXPECT_EQ (scaled.noteOffVelocity.as14BitInt(),
               expectedFinal (scaled.preSamplerNoteOffVelocity.as14BitInt()));
    // The mapping's curve sags below the diagonal, so the second stage lowers the velocity
    // further.
    EXPECT_LT (scaled.noteOnVelocity.as14BitInt(), scaled.preSamplerNoteOnVelocity.as14BitInt());
}

TEST (VelocityScaling, KeepsTheReceivedVelocitiesAndTheRestOfTheNote)
{
    const auto note = noteWith (12000, 4000);
    // These curves turn any velocity inside the range into 4096 and then 12287, so 12000 and 4000
    // can only still be there if the received values were kept.
    const auto scaled =
        VelocityScaling::scaleNoteVelocity (note, flatCurve (0.25f), flatCurve (0.75f));
    EXPECT_EQ (scaled.initialNoteOnVelocity.as14BitInt(), 12000);
    EXPECT_EQ (scaled.initialNoteOffVelocity.as14BitInt(), 4000);
    EXPECT_EQ (scaled.noteID, 77);
    EXPECT_EQ (scaled.midiChannel, 3);
    EXPECT_EQ (scaled.initialNote, 64);
    EXPECT_EQ (scaled.pitchbend.as14BitInt(), 9000);
    EXPECT_EQ (scaled.pressure.as14BitInt(), 7000);
    EXPECT_EQ (scaled.timbre.as14BitInt(), 5000);
    EXPECT_EQ (scaled.keyState, juce::MPENote::keyDown);
    EXPECT_EQ (scaled.totalPitchbendInSemitones, 0.5);
    EXPECT_EQ (scaled.retune, 0.0f);
}

struct ScalingFigure
{
    const char* name;
    float samplerY; // both curves flat at these values
    float mappingY;
    int preSampler;
    // Legal as a member name, since final is a keyword only in certain positions.
    int final;
};

std::ostream& operator<< (std::ostream& out, const ScalingFigure& f) { return out << f.name; }

class VelocityScalingFigures : public ::testing::TestWithParam<ScalingFigure>
{
};

// Rounding follows lrint in its default mode, where a tie goes to the even neighbour: 2.5 becomes
// 2 and 3.5 becomes 4. For one quarter, 4095.75 becomes 4096, and three quarters then gives
// 12287.25, so 12287.
TEST_P (VelocityScalingFigures, RoundToTheNearestHalvesToEven)
{
    const auto& f = GetParam();
    // 10000 lies well inside the range, so the flat curves are read within their segment and not
    // at an edge.
    const auto scaled = VelocityScaling::scaleNoteVelocity (
        noteWith (10000, 10000), flatCurve (f.samplerY), flatCurve (f.mappingY));
    EXPECT_EQ (scaled.preSamplerNoteOnVelocity.as14BitInt(), f.preSampler);
    EXPECT_EQ (scaled.preSamplerNoteOffVelocity.as14BitInt(), f.preSampler);
    EXPECT_EQ (scaled.noteOnVelocity.as14BitInt(), f.final);
    EXPECT_EQ (scaled.noteOffVelocity.as14BitInt(), f.final);
}

// In the zero case the first stage yields 0, and the mapping's curve read at exactly 0 gives 1,
// hence 16383 rather than the 8192 its height of 0.5 would give.
INSTANTIATE_TEST_SUITE_P (
    Figures, VelocityScalingFigures,
    ::testing::Values (ScalingFigure{"full", 1.0f, 1.0f, 16383, 16383},
                       ScalingFigure{"half", 0.5f, 0.5f, 8192, 8192}, // 8191.5
                       ScalingFigure{"quarterThenThreeQuarters", 0.25f, 0.75f, 4096, 12287},
                       ScalingFigure{"halfwayRoundsDownToEven", 2.5f / 16383.0f, 1.0f, 2, 16383},
                       ScalingFigure{"halfwayRoundsUpToEven", 3.5f / 16383.0f, 1.0f, 4, 16383},
                       // The curves give 1 at exactly 0, where no segment holds the input.
                       ScalingFigure{"zeroIsReadAsFullByTheMappingCurve", 0.0f, 0.5f, 0, 16383}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (VelocityScaling, AnEmptySamplerCurveGivesFullVelocityAndTheMappingIsReadAtOne)
{
    const auto mapping = straightCurve ({0, 0}, {1, 0.5f});
    const auto scaled =
        VelocityScaling::scaleNoteVelocity (noteWith (3000, 100), emptyCurve(), mapping);
    EXPECT_EQ (scaled.preSamplerNoteOnVelocity.as14BitInt(), 16383);
    EXPECT_EQ (scaled.preSamplerNoteOffVelocity.as14BitInt(), 16383);
    // Taken from the curve itself, because its reading at exactly 1 need not equal the segment's
    // end height; the default curve reads 0.984375 there.
    const auto atOne = (int)std::lrint (mapping.getValue (1.0f) * 16383.0f);
    EXPECT_EQ (scaled.noteOnVelocity.as14BitInt(), atOne);
    EXPECT_EQ (scaled.noteOffVelocity.as14BitInt(), atOne);
}

TEST (VelocityScaling, AnEmptyMappingCurveGivesFullVelocity)
{
    const auto scaled =
        VelocityScaling::scaleNoteVelocity (noteWith (3000, 100), flatCurve (0.25f), emptyCurve());
    // 0.25 x 16383 = 4095.75 rounds to 4096; the empty mapping curve then ignores that input and
    // gives 1.
    EXPECT_EQ (scaled.preSamplerNoteOnVelocity.as14BitInt(), 4096);
    EXPECT_EQ (scaled.noteOnVelocity.as14BitInt(), 16383);
}

TEST (VelocityScaling, TheDefaultCurvesKeepAMiddleVelocityAndLiftZero)
{
    // The default curve is about the identity inside (0, 1), 1 at exactly 0 and 0.984375 at 1.
    const auto scaled =
        VelocityScaling::scaleNoteVelocity (noteWith (8192, 0), SegmentCurve(), SegmentCurve());
    EXPECT_NEAR (scaled.noteOnVelocity.as14BitInt(), 8192, 2);
    EXPECT_EQ (scaled.preSamplerNoteOffVelocity.as14BitInt(), 16383);
    // The release velocity of 0 is lifted to 16383 by the first curve, so the second one is read
    // at 1 and lowers it slightly.
    EXPECT_EQ (scaled.noteOffVelocity.as14BitInt(), 16127); // 0.984375 x 16383 = 16126.875
}
