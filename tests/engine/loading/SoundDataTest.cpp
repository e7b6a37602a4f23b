/*
 * Checks what SoundData takes over from a SoundInfo: the shared reader, the sample rate and
 * channel count, and whether data already loaded stays valid. No samples are read here; the tests
 * set the loaded flag by hand and watch whether setSoundInfo clears it. Its second argument
 * decides if a change takes effect at once or is left pending.
 */
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace testing_support;
using sampler2::SoundData;
using sampler2::SoundInfo;

namespace
{
struct SoundDataFixture : ::testing::Test
{
    TempDir dir;
    sampler2::Sampler sampler;
    AudioFileReaderCache cache;
    // Declared last because it is built from the sampler and the cache, and so it is also
    // destroyed before them.
    SoundData data{sampler, &cache};

    SoundInfo infoFor (const juce::File& file)
    {
        SoundInfo info;
        info.sourceFile = file;
        info.playbackStartSample = 10;
        return info;
    }
};
} // namespace

TEST_F (SoundDataFixture, TakesTheSharedReaderAndTheSourceShape)
{
    const auto file = writeAudioFile (dir / "a.wav", {48000.0, 2, 24, 1000, frameCode()});
    data.setSoundInfo (infoFor (file), true);
    ASSERT_NE (data.getReader(), nullptr);
    EXPECT_EQ (data.getReader(), cache.getReader (file));
    EXPECT_EQ (data.sampleRate.load(), 48000.0);
    EXPECT_EQ (data.numChannels.load(), 2);
}

TEST_F (SoundDataFixture, MissingFileGivesNoReaderAndNoShape)
{
    data.setSoundInfo (infoFor (dir / "missing.wav"), true);
    // A path with no file yields no reader at all, unlike a file that exists but cannot be parsed,
    // which yields a reader without an open file.
    EXPECT_EQ (data.getReader(), nullptr);
    EXPECT_EQ (data.sampleRate.load(), 0.0);
    EXPECT_EQ (data.numChannels.load(), 0);
}

TEST_F (SoundDataFixture, ASourceThatDidNotOpenIsPickedUpOnceItIsComplete)
{
    const auto file = dir / "unpacking.wav";
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
    data.setSoundInfo (infoFor (file), true);
    ASSERT_NE (data.getReader(), nullptr);
    EXPECT_FALSE (data.getReader()->hasFile());
    EXPECT_EQ (data.numChannels.load(), 0);

    writeAudioFile (file, {44100.0, 1, 16, 2000, frameCode()});
    // The info is the same as before, so the retry must depend on the reader having no file and
    // not on a changed field.
    data.setSoundInfo (infoFor (file), true);
    ASSERT_TRUE (data.getReader()->hasFile());
    EXPECT_EQ (data.numChannels.load(), 1);
    EXPECT_EQ (data.getReader()->getLengthInSamples(), 2000);
}

TEST_F (SoundDataFixture, OnlyChangesThatMatterInvalidateTheData)
{
    const auto file = writeAudioFile (dir / "a.wav", {});
    auto info = infoFor (file);
    data.setSoundInfo (info, true);
    data.loaded = true;

    // A path that differs just in case counts as the same source here, although pool ids tell the
    // two apart. Loop end and detune do not affect which frames are preloaded, so they are stored
    // without a reload.
    info.sourceFile = juce::File (file.getFullPathName().toUpperCase());
    info.loopEndSample = 99;
    info.detuneSemitones = 3;
    data.setSoundInfo (info, true);
    EXPECT_TRUE (data.loaded);
    EXPECT_EQ (data.getSoundInfo(), info);

    info.playbackOffset = 5;
    data.setSoundInfo (info, false); // deferred
    EXPECT_TRUE (data.loaded);
    EXPECT_TRUE (data.reloadPending);
    // The info equals the one already stored, so the reload can come just from the pending flag
    // left by the deferred call.
    data.setSoundInfo (info, true);
    EXPECT_FALSE (data.loaded);
    EXPECT_FALSE (data.reloadPending);
}

TEST_F (SoundDataFixture, EachFieldThatShapesThePreloadInvalidatesTheData)
{
    const auto file = writeAudioFile (dir / "a.wav", {});
    const auto other = writeAudioFile (dir / "b.wav", {});
    const std::pair<const char*, std::function<void (SoundInfo&)>> changes[] = {
        {"path", [&] (SoundInfo& i) { i.sourceFile = other; }},
        {"playbackStartSample", [] (SoundInfo& i) { i.playbackStartSample += 1; }},
        {"reverse", [] (SoundInfo& i) { i.reverse = ! i.reverse; }},
        {"playbackOffset", [] (SoundInfo& i) { i.playbackOffset += 1; }},
    };
    for (const auto& [name, change] : changes)
    {
        auto info = infoFor (file);
        // Restores the starting info after the previous change, so each round tests one field
        // alone. The flag is set after this call, since going back can itself invalidate the data.
        data.setSoundInfo (info, true);
        data.loaded = true;
        change (info);
        data.setSoundInfo (info, true);
        EXPECT_FALSE (data.loaded) << name;
    }
}
