/*
 * Pins down which sound point LayerNoteGroup::getBestSound picks for a note, a tone and a
 * velocity, and the score it returns with it. Table cases are turned into groups whose SoundData
 * flags are set by hand, so no audio is read for them; one last test loads a real file to tie the
 * repitch limit to the moment its preload was read. A point's score is its distance in semitones
 * from the note minus the tone, times 10/127, plus its velocity gap, and the lowest score wins.
 * Points at or above that pitch go before those below, whatever their scores.
 */
#include "engine/model/LayerNoteGroup.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using sampler2::LayerNoteGroup;
using sampler2::SoundData;
using sampler2::SoundPoint;

namespace
{
// Each state other than loaded breaks a single condition, so a skipped point shows that this
// condition alone is enough to rule it out.
enum class Data
{
    loaded,
    notLoaded,      // its last load failed
    preloadPending, // loaded flag set, preload not read yet
    none            // the mapping was not prepared
};

struct Point
{
    int note;
    float velocity;
    Data data = Data::loaded;
    // The farthest this point may be from the played note, in semitones, inclusive: with 36 and
    // note 60, a point at 96 qualifies and one at 97 does not. The tone plays no part: with tone 5
    // the wanted pitch is 55, 41 below the point at 96, yet that point is still chosen.
    float preloadRepitch = 36.0f;
};

struct ChoiceCase
{
    std::string name;
    std::vector<Point> points;
    int note;
    // Subtracted from the note to get the wanted pitch: note 62 with tone 2 looks for 60, and note
    // 60 with tone -2 looks for 62, which puts a point at 61 below and one at 63 above.
    float tone;
    float velocity;
    int expected; // index into points, -1 for no sound
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name instead of
// raw bytes.
std::ostream& operator<< (std::ostream& out, const ChoiceCase& c) { return out << c.name; }

struct SoundChoice : ::testing::TestWithParam<ChoiceCase>
{
    // One engine for every case: the points' data only needs one to belong to.
    static inline std::unique_ptr<sampler2::Sampler> engine;
    // Runs before the first fixture of a suite is constructed, which the sampler member relies on
    // when it dereferences engine. The TEST_F tests form a suite apart from the instantiated
    // cases, so each of the two suites gets an engine of its own.
    static void SetUpTestSuite() { engine = std::make_unique<sampler2::Sampler>(); }
    static void TearDownTestSuite() { engine.reset(); }

    // Shared by the tests of a suite, so a test that changes a setting has to put it back.
    sampler2::Sampler& sampler = *engine;
    // A fixture member, so it outlives the groups local to the test bodies, whose SoundData hold a
    // pointer to it.
    AudioFileReaderCache cache;

    LayerNoteGroup makeGroup (const std::vector<Point>& points)
    {
        std::vector<SoundPoint> built;
        for (size_t i = 0; i < points.size(); ++i)
        {
            SoundPoint point;
            point.pointMidiNote = points[i].note;
            point.pointVelocity = points[i].velocity;
            // The ID is the index in the case's list, which lets the test compare the chosen point
            // with the expected index.
            point.soundID = (int)i;
            if (points[i].data != Data::none)
            {
                point.soundData = std::make_shared<SoundData> (sampler, &cache);
                // A failed load keeps preloadFilled true and a pending preload keeps loaded true,
                // so only one flag is wrong at a time.
                point.soundData->loaded = points[i].data != Data::notLoaded;
                point.soundData->preloadFilled = points[i].data != Data::preloadPending;
                point.soundData->preloadRepitch = points[i].preloadRepitch;
            }
            built.push_back (point);
        }
        LayerNoteGroup group;
        group.soundPoints = immer::vector<SoundPoint> (built.begin(), built.end());
        return group;
    }
};
} // namespace

// Ties and the preference for higher points show in the index. For note 60 at velocity 0.5, a
// point at 59 with velocity 0.5 scores 0.079 and one at 61 with velocity 0 scores 0.579, yet the
// one at 61 is expected.
TEST_P (SoundChoice, PicksTheExpectedPoint)
{
    const auto& c = GetParam();
    const auto group = makeGroup (c.points);
    const auto best = group.getBestSound (c.note, c.tone, c.velocity);
    if (c.expected < 0)
    {
        EXPECT_FALSE (best.has_value());
        return;
    }
    // Fatal on purpose: the next line dereferences the optional.
    ASSERT_TRUE (best.has_value());
    EXPECT_EQ (best->first.soundID, c.expected);
}

// One semitone weighs 10/127 (about 0.079) of velocity.
INSTANTIATE_TEST_SUITE_P (
    Cases, SoundChoice,
    ::testing::Values (
        ChoiceCase{
            "nearestPitchAmongHigherPoints", {{64, 0.5f}, {61, 0.5f}, {62, 0.5f}}, 60, 0, 0.5f, 1},
        ChoiceCase{
            "nearestVelocityAtOnePitch", {{60, 0.2f}, {60, 0.6f}, {60, 0.9f}}, 60, 0, 0.65f, 1},
        ChoiceCase{"aSemitoneCostsLessThanAVelocityGapOfPointFour",
                   {{60, 0.9f}, {61, 0.5f}},
                   60,
                   0,
                   0.5f,
                   1},
        ChoiceCase{"twoSemitonesCostMoreThanAVelocityGapOfPointOne",
                   {{62, 0.5f}, {60, 0.6f}},
                   60,
                   0,
                   0.5f,
                   1},
        ChoiceCase{"equalScoresKeepTheEarlierPoint", {{60, 0.3f}, {60, 0.7f}}, 60, 0, 0.5f, 0},
        ChoiceCase{"equalScoresKeepTheEarlierPointInEitherOrder",
                   {{60, 0.7f}, {60, 0.3f}},
                   60,
                   0,
                   0.5f,
                   0},
        ChoiceCase{"aPointAboveBeatsABetterOneBelow", {{59, 0.5f}, {61, 0.0f}}, 60, 0, 0.5f, 1},
        ChoiceCase{"aPointAtThePitchCountsAsAbove", {{59, 0.5f}, {60, 0.0f}}, 60, 0, 0.5f, 1},
        ChoiceCase{
            "onlyPointsBelowGiveTheNearest", {{50, 0.5f}, {57, 0.5f}, {55, 0.5f}}, 60, 0, 0.5f, 1},
        ChoiceCase{
            "toneShiftsTheWantedPitchDown", {{59, 0.5f}, {61, 0.5f}, {60, 0.5f}}, 62, 2, 0.5f, 2},
        ChoiceCase{
            "withToneAPointAtTheShiftedPitchIsAbove", {{59, 0.5f}, {60, 0.0f}}, 62, 2, 0.5f, 1},
        ChoiceCase{"negativeToneShiftsTheWantedPitchUp", {{61, 0.5f}, {63, 0.5f}}, 60, -2, 0.5f, 1},
        ChoiceCase{"thirtySevenSemitonesAwayIsNeverChosen", {{97, 0.5f}}, 60, 0, 0.5f, -1},
        ChoiceCase{"thirtySixSemitonesAboveMayBe", {{96, 0.5f}}, 60, 0, 0.5f, 0},
        ChoiceCase{"thirtySixSemitonesBelowMayBe", {{24, 0.5f}}, 60, 0, 0.5f, 0},
        ChoiceCase{"theRepitchLimitCountsFromTheNoteNotTheTone", {{96, 0.5f}}, 60, 5, 0.5f, 0},
        ChoiceCase{"anOlderPreloadKeepsItsSmallerLimit",
                   {{74, 0.5f, Data::loaded, 12.0f}, {50, 0.5f, Data::loaded, 12.0f}},
                   60,
                   0,
                   0.5f,
                   1},
        ChoiceCase{"aLargerPreloadAllowsAFurtherPoint",
                   {{108, 0.5f, Data::loaded, 48.0f}},
                   60,
                   0,
                   0.5f,
                   0},
        ChoiceCase{
            "aFailedLoadIsSkipped", {{60, 0.5f, Data::notLoaded}, {64, 0.5f}}, 60, 0, 0.5f, 1},
        ChoiceCase{"aPendingPreloadIsSkipped",
                   {{60, 0.5f, Data::preloadPending}, {57, 0.5f}},
                   60,
                   0,
                   0.5f,
                   1},
        ChoiceCase{
            "aPointWithoutDataIsSkipped", {{60, 0.5f, Data::none}, {64, 0.5f}}, 60, 0, 0.5f, 1},
        ChoiceCase{"nothingQualifies",
                   {{60, 0.5f, Data::notLoaded}, {61, 0.5f, Data::none}},
                   60,
                   0,
                   0.5f,
                   -1},
        ChoiceCase{"anEmptyGroup", {}, 60, 0, 0.5f, -1}),
    [] (const auto& info) { return info.param.name; });

TEST_F (SoundChoice, GivesTheChosenPointsScore)
{
    const auto group = makeGroup ({{63, 0.25f}});
    const auto best = group.getBestSound (60, 0.0f, 0.5f);
    ASSERT_TRUE (best.has_value());
    // Three semitones give 30/127, about 0.236, and the velocity gap from 0.25 to 0.5 adds 0.25,
    // so about 0.486.
    EXPECT_FLOAT_EQ (best->second, 3.0f / 127.0f * 10.0f + 0.25f);
    EXPECT_EQ (best->first, group.soundPoints[0]);
}

TEST_F (SoundChoice, ABelowPointsScoreIsReturnedWhenNothingIsAbove)
{
    // The wanted pitch is 62 - 2 = 60, so the point is two semitones below it and scores 20/127,
    // about 0.157. Measured from the note itself it would be four semitones.
    const auto group = makeGroup ({{58, 0.5f}});
    const auto best = group.getBestSound (62, 2.0f, 0.5f);
    ASSERT_TRUE (best.has_value());
    EXPECT_FLOAT_EQ (best->second, 2.0f / 127.0f * 10.0f);
}

TEST_F (SoundChoice, LoadedDataKeepsTheRepitchItsPreloadWasReadFor)
{
    testing_support::TempDir dir;
    const auto file = testing_support::writeAudioFile (
        dir / "c4.wav", {44100.0, 1, 16, 44100, testing_support::sine (261.6)});
    sampler2::SoundInfo info;
    info.sourceFile = file;

    SoundPoint point;
    point.pointMidiNote = 60;
    point.soundData = std::make_shared<SoundData> (sampler, &cache);
    point.soundData->setSoundInfo (info, true);
    point = SoundPoint::validate (point);

    const auto savedMaxRepitch = sampler.maxRepitch.load();
    // Has to be set before the load, since that is when the data takes over the limit.
    sampler.maxRepitch = 12.0f;
    point.soundData->loadSampleData();
    // A later mapping allows more, but this data was pooled and is not read again.
    sampler.maxRepitch = 36.0f;
    ASSERT_TRUE (point.soundData->isLoaded());

    LayerNoteGroup group;
    // immer vectors are immutable: push_back returns a new vector, which has to be assigned back.
    group.soundPoints = group.soundPoints.push_back (point);
    // Notes 72 and 48 lie exactly 12 semitones from the point at 60 and pass; 73 and 47 lie 13
    // away and are refused, although the sampler now allows 36.
    EXPECT_TRUE (group.getBestSound (72, 0.0f, 0.5f).has_value());
    EXPECT_TRUE (group.getBestSound (48, 0.0f, 0.5f).has_value());
    EXPECT_FALSE (group.getBestSound (73, 0.0f, 0.5f).has_value());
    EXPECT_FALSE (group.getBestSound (47, 0.0f, 0.5f).has_value());

    // Loading again takes over the current limit of 36, so note 90, 30 semitones up and out of
    // reach before, finds the point.
    point.soundData->loadSampleData();
    EXPECT_TRUE (group.getBestSound (90, 0.0f, 0.5f).has_value()) << "read again for 36";
    sampler.maxRepitch = savedMaxRepitch;
}
