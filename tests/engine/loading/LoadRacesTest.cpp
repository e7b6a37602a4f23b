// Loads that overlap what other threads do meanwhile: an invalidation during a read, and a
// later job setting the sampler's repitch before an earlier job's preloads are read. The
// gated format holds a read up, so each race is played out in the same order every time.
#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace loading_test;
using namespace testing_support;

namespace
{
struct LoadRaces : ::testing::Test
{
    TempDir dir;
    Gate gate;
    Sampler sampler;
    SoundDataPool& pool = sampler.mappingManager.pool;

    LoadRaces()
    {
        pool.readerCache.getFormatManager().registerFormat (new GatedFormat (gate), false);
    }

    ~LoadRaces() override { gate.open(); }

    juce::File gatedFile (const juce::String& name)
    {
        const auto file = dir / name;
        file.replaceWithText ("read through the gate");
        return file;
    }

    static SoundInfo infoFor (const juce::File& file, int playbackStart)
    {
        SoundInfo info;
        info.sourceFile = file;
        info.sourceEndSample = info.playbackEndSample = GatedFormat::numFrames;
        info.playbackStartSample = playbackStart;
        return SoundInfo::validate (info);
    }
};
} // namespace

TEST_F (LoadRaces, AnInvalidationWhileThePreloadIsReadReadsItAgain)
{
    SoundData data (sampler, &pool.readerCache);
    const auto file = gatedFile ("a.gate");
    data.setSoundInfo (infoFor (file, 100), true);

    std::thread loading ([&] { data.loadSampleData (36.0f); });
    ASSERT_TRUE (gate.waitForRead());
    // The start moves while the old one's preload is being read.
    const auto moved = infoFor (file, 30000);
    data.setSoundInfo (moved, true);
    gate.open();
    loading.join();

    EXPECT_TRUE (data.isLoaded());
    EXPECT_EQ (data.getPreloadRange(),
               SoundData::workOutPreloadRange (moved, 44100.0, 36.0f, sampler.preloadSize));
    EXPECT_EQ (gate.getReads(), 2);
}

TEST_F (LoadRaces, AReloadAskedForWhileALoadRunsIsNotLost)
{
    const auto data = pool.getSoundData (SoundDataID::fromSoundPoint (
                                             [&]
                                             {
                                                 SoundPoint point;
                                                 point.soundInfo =
                                                     infoFor (gatedFile ("b.gate"), 100);
                                                 return point;
                                             }()),
                                         false);
    data->setSoundInfo (infoFor (dir / "b.gate", 100), true);
    pool.loader.queueDataLoad ({data, {}});
    ASSERT_TRUE (gate.waitForRead());
    pool.reloadAllSounds(); // while the first read waits at the gate
    gate.open();

    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return data->isLoaded() && pool.loader.getNumQueued() == 0; }));
    EXPECT_GE (gate.getReads(), 2) << "the reload read the sound again";
}

TEST_F (LoadRaces, QueuedPreloadsCoverTheirOwnJobsRepitchNotALaterJobs)
{
    auto& loader = sampler.mappingManager.loader;
    // The load thread waits at the gate while both jobs are prepared.
    loader.prepareState (MappingLoadJob ("blocker",
                                         mappingOf ({pointFor (gatedFile ("c.gate"), 999)}), false,
                                         false),
                         true);
    ASSERT_TRUE (gate.waitForRead());

    const auto sound = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});
    const auto first = loader.prepareState (
        MappingLoadJob ("first", mappingRepitchedBy8 (sound), false, false), true);
    ASSERT_EQ (sampler.maxRepitch.load(), 8.0f);
    const auto other = writeAudioFile (dir / "b.wav", {44100.0, 1, 16, 20000, frameCode()});
    loader.prepareState (MappingLoadJob ("second", mappingOf ({pointFor (other, 1)}), false, false),
                         true);
    ASSERT_EQ (sampler.maxRepitch.load(), 36.0f);
    gate.open();

    for (const auto& p : pointsOf (first))
    {
        ASSERT_TRUE (pumpMessagesUntil ([&] { return p.soundData->isLoaded(); }));
        EXPECT_EQ (p.soundData->getPreload()->repitch, 8.0f) << p.soundID;
    }
}
