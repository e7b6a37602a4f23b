/*
 * Checks how the mapping loader prepares a mapping: repeated ids renumbered, values clamped, sound
 * data taken from the pool and preloads read or queued. The Loader fixture calls prepareState
 * directly on a Sampler's own loader and pool, while a listener on the mapping manager counts
 * finished loads. Queued loads finish on another thread, so the tests that wait for one pump
 * messages first. Tables of cases pin down the renumbering and the repitch limit.
 */
#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>

using namespace loading_test;
using namespace testing_support;

namespace
{
// The two references point into sampler, so it must be declared before them, and dir before the
// file written into it. The destructor unhooks the listener while both objects still exist;
// members die in reverse order, so sampler would otherwise outlive a listener it still points to.
struct Loader : ::testing::Test
{
    TempDir dir;
    Sampler sampler;
    MappingLoader& loader = sampler.mappingManager.loader;
    SoundDataPool& pool = sampler.mappingManager.pool;
    RecordingListener listener;
    juce::File file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});

    Loader() { sampler.mappingManager.addListener (&listener); }
    ~Loader() override { sampler.mappingManager.removeListener (&listener); }

    // Returns as soon as prepareState does: loads it queued may still be outstanding, while with
    // prepareNow they have already run. stopVoices makes the job reset the pool and use fresh
    // data.
    MappingState prepare (const MappingState& state, bool stopVoices = false,
                          bool prepareNow = false)
    {
        return loader.prepareState (MappingLoadJob ("job", state, stopVoices, prepareNow), true);
    }

    MappingState mappingWithIDs (const std::vector<int>& ids)
    {
        std::vector<SoundPoint> points;
        for (auto id : ids)
            points.push_back (pointFor (file, id));
        return mappingOf (points);
    }
};

constexpr int intMax = std::numeric_limits<int>::max();

struct Renumbering
{
    const char* name;
    std::vector<int> ids;
    std::vector<int> expected;
    // The id for the next new sound: one past the largest in use, or the lowest free one when that
    // sum would overflow.
    int nextSoundID;
};

// googletest prints a failing parameter through this operator; without it the case would appear as
// raw bytes.
std::ostream& operator<< (std::ostream& out, const Renumbering& c) { return out << c.name; }

struct RenumberingTest : Loader, ::testing::WithParamInterface<Renumbering>
{
};

TEST_P (RenumberingTest, RepeatedIdsTakeTheNextFreeNumberAndNextSoundIDFollowsTheLargest)
{
    const auto& c = GetParam();
    const auto prepared = prepare (mappingWithIDs (c.ids));
    std::vector<int> ids;
    for (const auto& p : pointsOf (prepared))
        ids.push_back (p.soundID);
    EXPECT_EQ (ids, c.expected);
    EXPECT_EQ (prepared.nextSoundID, c.nextSoundID);
}

// In renumberedCollides the second 5 becomes 6, so the original 6 is now taken and moves on to 7,
// leaving 8 as the next id. In repeatAtTheTop the second intMax has nothing above it and takes 1,
// which pushes the original 1 to 2. Case names become part of the test names, so they must be
// unique.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenumberingTest,
    ::testing::Values (Renumbering{"repeatFirst", {5, 5, 9}, {5, 6, 9}, 10},
                       Renumbering{"repeatBeforeLarger", {3, 3, 5}, {3, 4, 5}, 6},
                       Renumbering{"repeatBeforeSmaller", {5, 5, 3}, {5, 6, 3}, 7},
                       Renumbering{"renumberedCollides", {5, 5, 6}, {5, 6, 7}, 8},
                       Renumbering{"noPoints", {}, {}, 1},
                       // Past the top of the range an id would overflow: the lowest free ones.
                       Renumbering{"repeatAtTheTop", {intMax, intMax, 1}, {intMax, 1, 2}, 3},
                       Renumbering{
                           "topAndLowestTaken", {1, intMax, 2, intMax}, {1, intMax, 2, 3}, 4}),
    [] (const auto& info) { return std::string (info.param.name); });

struct RepitchCase
{
    const char* name;
    int numPoints;
    bool anyReversed;
    float largestStartOffset;
    float expected;
};

std::ostream& operator<< (std::ostream& out, const RepitchCase& c) { return out << c.name; }

class MaxRepitch : public ::testing::TestWithParam<RepitchCase>
{
};

TEST_P (MaxRepitch, ShrinksForLargeMappingsWithReversedSounds)
{
    const auto& c = GetParam();
    EXPECT_EQ (MappingLoader::maxRepitchFor (c.numPoints, c.anyReversed, c.largestStartOffset),
               c.expected);
}

// The cases sit on both sides of each limit. 50 reversed points still get 36 and 51 drop to 14.
// Getting 8 takes more than 170 points and an offset above 3 together, so 170 points at 10 and 200
// points at exactly 3 both stay at 14.
INSTANTIATE_TEST_SUITE_P (
    Cases, MaxRepitch,
    ::testing::Values (RepitchCase{"noReverseLarge", 1000, false, 10.0f, 36.0f},
                       RepitchCase{"reverse50", 50, true, 10.0f, 36.0f},
                       RepitchCase{"reverse51", 51, true, 10.0f, 14.0f},
                       RepitchCase{"reverse60", 60, true, 0.0f, 14.0f},
                       RepitchCase{"reverse170", 170, true, 10.0f, 14.0f},
                       RepitchCase{"reverse171LongOffset", 171, true, 3.01f, 8.0f},
                       RepitchCase{"reverse200Offset3_5", 200, true, 3.5f, 8.0f},
                       RepitchCase{"reverse200Offset3", 200, true, 3.0f, 14.0f}),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

TEST_F (Loader, EveryPreloadOfAJobCoversThatJobsRepitch)
{
    const auto state = mappingRepitchedBy8 (file);

    // Read at once while preparing, and queued for the load thread.
    for (const bool prepareNow : {true, false})
    {
        // Raised again on each pass, so the 8 found below must come from this pass's own job.
        sampler.maxRepitch = 36.0f;
        // Stopping voices resets the pool, so the second pass cannot pick up data that the first
        // one has already loaded.
        const auto prepared = prepare (state, true, prepareNow);
        EXPECT_EQ (sampler.maxRepitch.load(), 8.0f);
        for (const auto& p : pointsOf (prepared))
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return p.soundData->isLoaded(); }));
            ASSERT_EQ (p.soundData->preloadRepitch.load(), 8.0f) << p.soundID;
        }
    }
}

TEST_F (Loader, APreparedPointHasPooledValidatedDataAndItsLoadQueued)
{
    auto point = pointFor (file, 1);
    point.pointMidiNote = 300;
    const auto prepared =
        pointsOf (prepare (mappingOf ({point, pointFor (dir / "missing.wav", 2)})));
    ASSERT_EQ (prepared.size(), 2u);

    const auto& p = prepared[0];
    ASSERT_NE (p.soundData, nullptr);
    EXPECT_EQ (p.pointMidiNote, 127);
    EXPECT_EQ (p.soundInfo->sourceEndSample, 20000) << "completed from the open file";
    // Looked up with the point as it was handed in, note 300 included, so the pool's id must not
    // depend on the clamped note.
    EXPECT_EQ (pool.getSoundData (SoundDataID::fromSoundPoint (point), false), p.soundData);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return p.soundData->isLoaded(); }));

    const auto& missing = prepared[1];
    ASSERT_NE (missing.soundData, nullptr) << "a missing file still gets data";
    // A failed load is reported too, hence two notifications for two points. Waiting for both
    // ensures the missing file has been tried before its state is checked.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return listener.numLoaded() == 2; }));
    EXPECT_FALSE (missing.soundData->isLoaded());
}

TEST_F (Loader, PooledDataIsReusedUnlessTheJobStopsVoices)
{
    const auto state = mappingWithIDs ({1, 2});
    const auto first = pointsOf (prepare (state, false, true));
    ASSERT_TRUE (first[0].soundData->isLoaded());
    const auto loads = listener.numLoaded();

    const auto again = pointsOf (prepare (state));
    EXPECT_EQ (again[0].soundData, first[0].soundData);
    EXPECT_EQ (again[1].soundData, first[1].soundData);
    // A second load queued by mistake would run on the load thread, so it gets time to show up
    // before the counts are compared.
    pumpMessagesFor (100);
    EXPECT_EQ (listener.numLoaded(), loads) << "loaded data is not loaded again";

    const auto fresh = pointsOf (prepare (state, true));
    EXPECT_NE (fresh[0].soundData, first[0].soundData);
    EXPECT_NE (fresh[1].soundData, first[1].soundData);
    EXPECT_EQ (pool.getSoundData (SoundDataID::fromSoundPoint (fresh[0]), false),
               fresh[0].soundData)
        << "the reset pool holds the fresh data";
}

TEST_F (Loader, EqualPointsShareOneDataAndAFreshJobPoolsOnlyTheFirst)
{
    // Both points arrive with id 4 and the pool keeps different ids apart, so sharing requires the
    // data to be fetched under the incoming id, not the renumbered one.
    const auto state = mappingWithIDs ({4, 4});
    const auto shared = pointsOf (prepare (state));
    EXPECT_EQ (shared[0].soundData, shared[1].soundData);

    // Each point now asks for new data. The first fills the empty slot for id 4; the second finds
    // it taken and stays outside the pool, so one entry is counted.
    const auto fresh = pointsOf (prepare (state, true));
    EXPECT_NE (fresh[0].soundData, fresh[1].soundData);
    EXPECT_EQ (pool.getNumPooled(), 1u);
}

TEST_F (Loader, PrepareNowReadsEveryPreloadAndReportsItOnThisThread)
{
    const auto prepared = pointsOf (prepare (mappingWithIDs ({1, 2, 3}), false, true));
    for (const auto& p : prepared)
        EXPECT_TRUE (p.soundData->isLoaded());
    // Checked without pumping messages, and asserted so that the loop over the threads cannot pass
    // on an empty list.
    ASSERT_EQ (listener.numLoaded(), 3u);
    for (const auto& thread : listener.loadThreads)
        EXPECT_EQ (thread, std::this_thread::get_id());
}

TEST (UpdateEachSoundPoint, ReplacesOnlyThePointsAndSharesTheRest)
{
    const MappingState noLayers ({}, "none");
    EXPECT_EQ (MappingManager::updateEachSoundPoint (noLayers, [] (SoundPoint p) { return p; }),
               noLayers);

    Layer empty ("empty", "#111111");
    // An immer vector never changes in place: push_back returns a new one, which must be assigned
    // back. The result is a layer whose one group has no points.
    empty.noteGroups = empty.noteGroups.push_back (LayerNoteGroup{});
    const MappingState noPoints (immer::flex_vector<Layer>{}.push_back (empty), "no points");
    EXPECT_EQ (MappingManager::updateEachSoundPoint (noPoints, [] (SoundPoint p) { return p; }),
               noPoints);

    auto state = mappingOf ({pointFor ({}, 1), pointFor ({}, 2)}, "two");
    state.gainDB = -3.0f;
    const auto updated = MappingManager::updateEachSoundPoint (state,
                                                               [] (SoundPoint p)
                                                               {
                                                                   p.detuneCents = 7.0f;
                                                                   return p;
                                                               });
    EXPECT_EQ (*updated.name, "two");
    EXPECT_EQ (updated.gainDB, -3.0f);
    EXPECT_EQ (*updated.layers[0].name, "layer");
    for (const auto& p : pointsOf (updated))
        EXPECT_EQ (p.detuneCents, 7.0f);
    for (const auto& p : pointsOf (state))
        EXPECT_EQ (p.detuneCents, 0.0f) << "the original is untouched";
}
