/*
 * Checks SoundInfo::validate, which puts the source, playback and loop ranges of a sound in order
 * and limits its offset and crossfade. Fixed cases give the exact numbers before and after, and a
 * random run checks that a second pass changes nothing and that the ranges end up nested. Both
 * work on a plain struct of the eight region values, which is converted to a SoundInfo and back.
 */
#include "engine/model/SoundInfo.h"

#include <gtest/gtest.h>

using sampler2::SoundInfo;

namespace
{
// The cases fill this by position. All members are int, so a changed order would still compile and
// silently give every case a different meaning.
struct Regions
{
    int sourceStart, sourceEnd, playbackStart, playbackEnd, offset, loopStart, loopEnd, crossfade;

    bool operator== (const Regions&) const = default;
};

// Members outside the regions keep their constructed values.
SoundInfo make (const Regions& r)
{
    SoundInfo info;
    info.sourceStartSample = r.sourceStart;
    info.sourceEndSample = r.sourceEnd;
    info.playbackStartSample = r.playbackStart;
    info.playbackEndSample = r.playbackEnd;
    info.playbackOffset = r.offset;
    info.loopStartSample = r.loopStart;
    info.loopEndSample = r.loopEnd;
    info.loopCrossfadeSamples = r.crossfade;
    return info;
}

// The order has to match the member order of Regions, as this is a positional initialiser.
Regions regionsOf (const SoundInfo& i)
{
    return {i.sourceStartSample, i.sourceEndSample, i.playbackStartSample, i.playbackEndSample,
            i.playbackOffset,    i.loopStartSample, i.loopEndSample,       i.loopCrossfadeSamples};
}

// Lets a failed comparison show both sets of regions as readable ranges.
void PrintTo (const Regions& r, std::ostream* os)
{
    *os << "source " << r.sourceStart << ".." << r.sourceEnd << " playback " << r.playbackStart
        << ".." << r.playbackEnd << " offset " << r.offset << " loop " << r.loopStart << ".."
        << r.loopEnd << " xf " << r.crossfade;
}

struct Case
{
    const char* name;
    Regions in, out;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class Validate : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (Validate, OrdersTheRegions)
{
    EXPECT_EQ (regionsOf (SoundInfo::validate (make (GetParam().in))), GetParam().out);
}

// The crossfade is limited to half the loop length, rounded down, less one: a loop of 10 samples
// gives 5 - 1 = 4, one of 2 gives 0, and one of 647 gives 322. An offset of 900 is cut to the
// playback length, 600 - 100 = 500. A source end of 0 or a negative source start turns validation
// off, so those regions come back unchanged.
INSTANTIATE_TEST_SUITE_P (
    Cases, Validate,
    ::testing::Values (
        Case{"playbackPastSourceEnd",
             {0, 4000, 100, 5000, 0, 100, 5000, 2048},
             {0, 4000, 100, 4000, 0, 100, 4000, 1949}},
        // A sound shorter than its crossfade keeps its length and gets a shorter crossfade.
        Case{"soundShorterThanCrossfade",
             {0, 1000, 100, 900, 0, 950, 50, 2048},
             {0, 1000, 100, 1000, 0, 950, 1000, 24}},
        Case{"unknownSourceEnd",
             {0, 0, 100, 900, 5, 950, 50, 2048},
             {0, 0, 100, 900, 5, 950, 50, 2048}},
        Case{"negativeSourceStart",
             {-1, 1000, 100, 900, 5, 950, 50, 2048},
             {-1, 1000, 100, 900, 5, 950, 50, 2048}},
        Case{"offsetBeyondPlayback",
             {0, 1000, 100, 600, 900, 100, 600, 10},
             {0, 1000, 100, 600, 500, 100, 600, 10}},
        Case{"negativeOffset",
             {0, 1000, 100, 600, -7, 100, 600, 10},
             {0, 1000, 100, 600, 0, 100, 600, 10}},
        Case{"tenFrameLoop",
             {0, 1000, 0, 1000, 0, 500, 510, 100},
             {0, 1000, 0, 1000, 0, 500, 510, 4}},
        Case{"twoFrameLoop",
             {0, 1000, 0, 1000, 0, 500, 502, 100},
             {0, 1000, 0, 1000, 0, 500, 502, 0}},
        Case{"negativeCrossfade",
             {0, 1000, 0, 1000, 0, 0, 1000, -50},
             {0, 1000, 0, 1000, 0, 0, 1000, 0}},
        Case{"playbackBeforeSource",
             {200, 1000, 50, 900, 0, 10, 900, 0},
             {200, 1000, 200, 900, 0, 200, 900, 0}},
        Case{"playbackStartPastSourceEnd",
             {0, 1000, 1500, 2000, 0, 1600, 1700, 0},
             {0, 1000, 1500, 1000, 0, 999, 1000, 0}},
        Case{"hugeValuesDoNotOverflow",
             {0, 2147483647, 2147483000, 5, 0, 0, 2147483647, 2147483647},
             {0, 2147483647, 2147483000, 2147483647, 0, 2147483000, 2147483647, 322}}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SoundInfoValidate, KeepsTheFileAndTheOtherMembers)
{
    // These regions are already in order, so any difference in the final comparison points to a
    // member that validation lost or altered.
    auto info = make ({0, 1000, 0, 1000, 0, 0, 1000, 100});
    info.sourceFile = juce::File ("/samples/C4.wav");
    info.maxSample = 0.7f;
    info.rms = 0.2f;
    info.detectedPitchHz = 261.6f;
    info.detuneSemitones = -0.5f;
    info.startOffsetTimeSeconds = 0.1f;
    info.reverse = true;
    info.isMorph = true;
    info.loopMode = 7;
    EXPECT_EQ (SoundInfo::validate (info), info);
}

TEST (SoundInfoValidate, IsIdempotent)
{
    // The fixed seed makes a failure repeatable.
    juce::Random random (1234);
    auto pick = [&random]
    {
        // Mixes values near zero, of ordinary size and close to the int limit, so that ranges
        // collide often and sums could overflow.
        switch (random.nextInt (4))
        {
        case 0:
            return random.nextInt ({-100, 100});
        case 1:
            return random.nextInt ({-5000, 5000});
        case 2:
            return random.nextInt (3000);
        default:
            return random.nextInt ({0, 0x7ffffff0}) * (random.nextBool() ? 1 : -1);
        }
    };
    for (int i = 0; i < 20000; ++i)
    {
        const auto in = make ({pick(), pick(), pick(), pick(), pick(), pick(), pick(), pick()});
        const auto once = SoundInfo::validate (in);
        const auto twice = SoundInfo::validate (once);
        ASSERT_EQ (regionsOf (twice), regionsOf (once))
            << ::testing::PrintToString (regionsOf (in));
        // The ordering rules hold only for a known source range. Otherwise validation leaves the
        // regions as they were.
        if (once.sourceEndSample > 0 && once.sourceStartSample >= 0)
        {
            const auto r = regionsOf (once);
            ASSERT_LE (r.playbackEnd, r.sourceEnd);
            ASSERT_LE (r.loopEnd, r.playbackEnd);
            // A playback start past the source end is kept, as with 1500 against 1000 above, where
            // the loop becomes 999..1000 and so lies before the playback start.
            if (r.loopEnd > r.playbackStart)
            {
                ASSERT_GE (r.loopStart, r.playbackStart);
            }
            ASSERT_GE (r.crossfade, 0);
            // The lower limit of 1 lets a crossfade of 0 pass when the loop has no length.
            ASSERT_LT (r.crossfade * 2, std::max (1, r.loopEnd - r.loopStart));
        }
    }
}
