/*
 * Checks which source frames a sound's preload covers, and how preloads are read, published and
 * released. A table of cases fixes the range arithmetic of workOutPreloadRange; the Preloads
 * fixture then loads real files through SoundData without a pool, on the calling thread. The files
 * carry a value computed from channel and frame number, so a sample shows which source frame it
 * came from. A reload publishes a new preload object, while anyone holding the earlier one can go
 * on reading it.
 */
#include "LoadingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace loading_test;
using namespace testing_support;

namespace
{
struct RangeCase
{
    const char* name;
    int playbackStart, playbackEnd, sourceEnd;
    float startOffsetSeconds;
    bool reverse;
    float maxRepitch;
    int preloadSize;
    juce::Range<int> expected;
};

std::ostream& operator<< (std::ostream& out, const RangeCase& c) { return out << c.name; }

class PreloadRange : public ::testing::TestWithParam<RangeCase>
{
};

// Without a start offset the range runs from 6 frames before the start to 4 frames past the
// preload: 1000 with a size of 20000 gives 994 to 21004. A start offset is both divided and
// multiplied by the repitch factor. For 0.1 s, or 4410 frames, and 36 semitones, a factor of 8,
// playback may begin between 1000 + 551 and 1000 + 35280, which gives 1545 to 56284.
TEST_P (PreloadRange, CoversEveryStartForTheRepitchPlusThePreloadInsideTheSource)
{
    const auto& c = GetParam();
    SoundInfo info;
    info.playbackStartSample = c.playbackStart;
    info.playbackEndSample = c.playbackEnd;
    info.sourceEndSample = c.sourceEnd;
    info.startOffsetTimeSeconds = c.startOffsetSeconds;
    info.reverse = c.reverse;
    EXPECT_EQ (SoundData::workOutPreloadRange (info, 44100.0, c.maxRepitch, c.preloadSize),
               c.expected);
}

// A range that leaves the source is moved back inside with its length kept: a start of 90000 asks
// for 89994 to 110004 and gets 79990 to 100000. Reversed sounds read downwards from their start,
// so 99000 needs 78992 to 99006, while 1000 would begin below zero and slides up to 0 to 20014. A
// source shorter than the preload is covered whole, and an end of 0 gives an empty range.
INSTANTIATE_TEST_SUITE_P (
    Cases, PreloadRange,
    ::testing::Values (
        RangeCase{"forward", 1000, 100000, 100000, 0.0f, false, 36.0f, 20000, {994, 21004}},
        RangeCase{"reverse", 1000, 100000, 100000, 0.0f, true, 36.0f, 20000, {0, 20014}},
        RangeCase{"startOffset", 1000, 100000, 100000, 0.1f, false, 36.0f, 20000, {1545, 56284}},
        RangeCase{
            "startOffsetRepitch14", 1000, 100000, 100000, 0.1f, false, 14.0f, 20000, {2958, 30904}},
        RangeCase{
            "startOffsetRepitch8", 1000, 100000, 100000, 0.1f, false, 8.0f, 20000, {3772, 28004}},
        RangeCase{"reverseStartOffsetRepitch14",
                  1000,
                  100000,
                  100000,
                  0.1f,
                  true,
                  14.0f,
                  20000,
                  {0, 27950}},
        RangeCase{"nearTheEndMovesBack",
                  90000,
                  100000,
                  100000,
                  0.0f,
                  false,
                  36.0f,
                  20000,
                  {79990, 100000}},
        RangeCase{
            "reverseNearTheEnd", 99000, 100000, 100000, 0.0f, true, 36.0f, 20000, {78992, 99006}},
        RangeCase{"shorterThanThePreload", 0, 5000, 5000, 0.0f, false, 36.0f, 20000, {0, 5000}},
        RangeCase{
            "reverseShorterThanThePreload", 0, 5000, 5000, 0.0f, true, 36.0f, 20000, {0, 5000}},
        RangeCase{"unknownSourceEnd", 0, 0, 0, 0.0f, false, 36.0f, 20000, {0, 0}}),
    [] (const auto& info) { return std::string (info.param.name); });

struct Preloads : ::testing::Test
{
    TempDir dir;
    Sampler sampler;
    AudioFileReaderCache cache;

    std::shared_ptr<SoundData> dataFor (const SoundInfo& info)
    {
        auto data = std::make_shared<SoundData> (sampler, &cache);
        data->setSoundInfo (info, true);
        return data;
    }

    // Claims 100000 frames whatever the file really holds, so a shorter file makes the sound reach
    // past its end.
    SoundInfo infoFor (const juce::File& file, int playbackStart)
    {
        SoundInfo info;
        info.sourceFile = file;
        info.sourceEndSample = info.playbackEndSample = info.loopEndSample = 100000;
        info.playbackStartSample = playbackStart;
        return info;
    }

    // Sample i of the buffer must hold source frame start + i, so a preload read from the wrong
    // place fails here. The tolerance of 1.0e-4 leaves room for 16-bit rounding, whose step is
    // about 3.1e-5. ASSERT macros need a void function and leave just this helper, not the calling
    // test.
    static void expectFrames (const SoundData::Preload& preload)
    {
        const auto& buffer = preload.buffer;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); i += 97)
                ASSERT_NEAR (buffer.getSample (c, i),
                             frameCodeValue (c, preload.range.getStart() + i), 1.0e-4)
                    << "channel " << c << " sample " << i;
    }
};

struct CountingListener : SoundData::Listener
{
    void soundDataLoaded (SoundData&) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST_F (Preloads, AreReadFromTheSourceFramesOfTheirRange)
{
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 2, 16, 100000, frameCode()});
    sampler.preloadSize = 20000;
    auto data = dataFor (infoFor (file, 1000));
    CountingListener listener;
    data->addListener (&listener);

    data->loadSampleData();
    EXPECT_TRUE (data->isLoaded());
    EXPECT_EQ (listener.calls, 1);
    const auto preload = data->getPreload();
    EXPECT_EQ (preload->range, juce::Range<int> (994, 21004));
    EXPECT_EQ (preload->buffer.getNumChannels(), 2);
    EXPECT_EQ (preload->buffer.getNumSamples(), 20010);
    expectFrames (*preload);
    data->removeListener (&listener);
}

TEST_F (Preloads, UseTheSamplersRepitchAndRecordIt)
{
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 100000, frameCode()});
    sampler.preloadSize = 20000;
    sampler.maxRepitch = 14.0f;
    auto info = infoFor (file, 1000);
    info.startOffsetTimeSeconds = 0.1f;
    auto data = dataFor (info);
    data->loadSampleData();
    // The offset of 4410 frames divided and multiplied by 2^(14/12), about 2.245, gives 1964 and
    // 9900: 1000 + 1964 - 6 is 2958, and 1000 + 9900 + 4 + 20000 is 30904.
    EXPECT_EQ (data->getPreloadRange(), juce::Range<int> (2958, 30904));
    EXPECT_EQ (data->preloadRepitch.load(), 14.0f);
    EXPECT_EQ (data->getPreload()->repitch, 14.0f);
}

TEST_F (Preloads, AReloadPublishesANewBufferAndLeavesTheHeldOneIntact)
{
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 100000, frameCode()});
    auto data = dataFor (infoFor (file, 1000));
    data->loadSampleData();
    auto playing = data->getPreload();
    // A weak pointer lets the test see when the first preload is freed without keeping it alive
    // itself.
    const std::weak_ptr<const SoundData::Preload> watch = playing;
    const auto* samples = playing->buffer.getReadPointer (0);

    sampler.preloadSize = 30000;
    data->loadSampleData();
    EXPECT_NE (data->getPreload(), playing);
    EXPECT_EQ (data->getPreloadRange().getLength(), 30010);
    // An unchanged address and length show that the reload wrote to a buffer of its own and did
    // not resize the one being played.
    EXPECT_EQ (playing->buffer.getReadPointer (0), samples);
    EXPECT_EQ (playing->range.getLength(), 10010);
    expectFrames (*playing);

    // A player letting go never frees it: the data keeps it until it is released off the
    // audio thread.
    playing.reset();
    EXPECT_FALSE (watch.expired());
    data->releaseUnusedPreloads();
    EXPECT_TRUE (watch.expired());
}

TEST_F (Preloads, FailWithoutAnOpenFileOrWhenTheSoundReachesPastTheFile)
{
    const auto shortFile = writeAudioFile (dir / "short.wav", {44100.0, 1, 16, 5000, frameCode()});
    const auto notAudio = dir / "broken.wav";
    ASSERT_TRUE (notAudio.replaceWithText ("not a wave file"));

    // Three ways to fail: no file, a file that is not audio, and a readable file of 5000 frames
    // for a sound that claims 100000. Listeners hear of each attempt, so a caller must check
    // isLoaded and not take the callback as success.
    for (const auto& file : {dir / "missing.wav", notAudio, shortFile})
    {
        auto data = dataFor (infoFor (file, 0));
        CountingListener listener;
        data->addListener (&listener);
        data->loadSampleData();
        EXPECT_FALSE (data->loaded) << file.getFileName();
        EXPECT_FALSE (data->isLoaded()) << file.getFileName();
        EXPECT_EQ (listener.calls, 1) << "every attempt is reported";
        data->removeListener (&listener);
    }
}

TEST_F (Preloads, AFileCutShortAfterItOpenedReadsAsSilencePastTheCut)
{
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 100000, frameCode()});
    // Setting the info opens the reader, so this has to happen before the file is cut; opened
    // afterwards, the file would show its new size. A mono 16-bit frame takes 2 bytes, hence 2 *
    // 97000 bytes are removed.
    auto data = dataFor (infoFor (file, 0));
    // In place, so the open reader sees it: all but the first 3000 frames go.
    std::filesystem::resize_file (file.getFullPathName().toStdString(),
                                  (std::uintmax_t)file.getSize() - 2 * 97000);
    data->loadSampleData();
    const auto preload = data->getPreload();
    ASSERT_EQ (preload->range.getStart(), 0);
    // Makes sure the preload reaches well past frame 3000, or the loop below would have nothing to
    // check.
    ASSERT_GT (preload->buffer.getNumSamples(), 9000);
    for (int i = 3000; i < preload->buffer.getNumSamples(); i += 101)
        ASSERT_EQ (preload->buffer.getSample (0, i), 0.0f) << i;
}

TEST_F (Preloads, APlayerReadsItsPreloadWhileTheSoundIsLoadedAgain)
{
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 100000, frameCode()});
    auto data = dataFor (infoFor (file, 1000));
    // The first load must finish before the player starts, because the player uses getPreload
    // without checking for null.
    data->loadSampleData();

    std::atomic<bool> running{true};
    std::atomic<int> mismatches{0};
    // Each round takes one preload and reads both buffer and range from it, so the two always
    // belong together even if a new preload is published meanwhile. Holding the pointer also keeps
    // releaseUnusedPreloads from freeing it mid-read. Mismatches are counted atomically and
    // checked after the join.
    std::thread player (
        [&]
        {
            while (running)
            {
                const auto preload = data->getPreload();
                const auto& buffer = preload->buffer;
                for (int i = 0; i < buffer.getNumSamples(); i += 499)
                    if (std::abs (buffer.getSample (0, i) -
                                  frameCodeValue (0, preload->range.getStart() + i)) > 1.0e-4f)
                        ++mismatches;
            }
        });
    for (int i = 0; i < 40; ++i)
    {
        // Sizes cycle from 1000 to 4000 in steps of 500, so consecutive loads differ in length and
        // mixing two preloads would be noticed.
        sampler.preloadSize = 1000 + 500 * (i % 7);
        data->loadSampleData();
        data->releaseUnusedPreloads();
    }
    running = false;
    player.join();
    EXPECT_EQ (mismatches.load(), 0);
}
