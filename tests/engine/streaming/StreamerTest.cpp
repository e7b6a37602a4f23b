/*
 * Tests a streamer with two generated files whose samples encode file and frame, so a lookup shows
 * where its data came from. A test picks the mode, starts a sound, reports progress through
 * advance, and looks at the ranges or frames the player then holds. With real time off, streaming
 * runs happen inside startSound and advance. With it on, the sampler's worker does them, and the
 * tests advance again to pick up the result. The fixture shares the files between tests, and
 * StreamPlayerDriver imitates a player for the longer runs.
 */
#include "StreamPlayerDriver.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

using namespace streaming_test;
using sampler2::SoundData;
using sampler2::SoundInfo;
using sampler2::SoundPoint;
using sampler2::Streamer;
using testing_support::TempDir;
using Spans = std::vector<std::pair<int, int>>;

namespace
{
// Both lengths stay below the 4194304 frames reserved per file code, so the two files share no
// sample value: the long one uses codes 0 to 2645999, the short one starts at 4194304.
constexpr int longFrames = 60 * 44100;
constexpr int shortFrames = 10 * 44100;
constexpr int longCode = 0;
constexpr int shortCode = 1;
constexpr int blockSamples = 512;

/** Written once for all tests: the long file is 21 MB. */
struct StreamingFiles
{
    // Declared first because the two files below are written into it as the members are
    // initialised.
    TempDir dir;
    juce::File longFile = writeCodedFile (dir / "long.wav", longCode, longFrames);
    juce::File shortFile = writeCodedFile (dir / "short.wav", shortCode, shortFrames);
};

struct StreamerFixture : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // The suites derived from this fixture run this setup too, so the check is what keeps the
        // files from being written again for each suite.
        if (files == nullptr)
            files = std::make_unique<StreamingFiles>();
    }
    static inline std::unique_ptr<StreamingFiles> files;

    // The order of these members matters: each is built from ones above it, and they are destroyed
    // in reverse, so the driver and the streamer go before the sampler they refer to.
    AudioFileReaderCache cache;
    sampler2::Sampler sampler;
    Streamer streamer{sampler};
    StreamPlayerDriver driver{sampler, streamer};

    SoundPoint makePoint (const juce::File& file, SoundInfo info = {})
    {
        // The qualified name is needed, since inside the fixture the plain name finds this member
        // and hides the free function.
        return streaming_test::makePoint (sampler, cache, file, std::move (info));
    }

    /** Playback starts at startFrame, so the preload holds the start as it does for a note. */
    SoundInfo startingAt (int startFrame, bool reverse = false)
    {
        SoundInfo info;
        info.reverse = reverse;
        info.playbackStartSample = startFrame;
        return info;
    }

    // Start and end of each range in the snapshot the player holds now, with the end exclusive;
    // empty when it holds none. What the worker has prepared since does not show until the
    // streamer takes the new snapshot, so real-time tests advance before they compare.
    Spans playerSpans() const
    {
        Spans spans;
        if (const auto* snapshot = streamer.getPlayerRanges())
            for (const auto& range : snapshot->ranges)
                spans.emplace_back (range->start, range->end);
        return spans;
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed but carries on after
    // the call.
    void runWorkerPass() { ASSERT_TRUE (sampler.streamJobWorker.waitForPass (2000)); }
};
} // namespace

//==============================================================================
// Which blocks a run reads

TEST_F (StreamerFixture, TheWorkerRunsUntilItIsStopped)
{
    EXPECT_TRUE (sampler.streamJobWorker.waitForPass (1000));
    sampler.streamJobWorker.stop();
    // With the worker stopped no further pass can end, so the wait gives up and returns false.
    EXPECT_FALSE (sampler.streamJobWorker.waitForPass (50));
}

TEST_F (StreamerFixture, NoBlockIsReadWhileTheWindowStaysInThePreload)
{
    streamer.setRealtime (false);
    const auto point = makePoint (files->longFile);
    ASSERT_EQ (point.soundData->getPreloadRange(), juce::Range<int> (0, 10010));

    // From position 0, a job of 8192 frames ends inside the preload, which reaches to 10010. From
    // position 2100 it would reach 10292, and that is when a block is needed.
    streamer.startSound (point, 0.0);
    EXPECT_EQ (playerSpans(), (Spans{{0, 10010}})); // the placeholder alone

    // Once the window passes the preload's end, the first block starts two frames before it.
    streamer.advance (2100, 2100.0, 1.0, false);
    EXPECT_EQ (playerSpans(), (Spans{{0, 10010}, {10008, 10010 + 8192 + 1}}));
}

TEST_F (StreamerFixture, TheFirstBlockForwardStartsTwoFramesBeforeThePosition)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 100000.0);
    // The two frames in front are the ones a player reads behind its position, as the driver's
    // read window does. The block is 99998 to 108193, 8195 frames long.
    EXPECT_EQ (playerSpans(), (Spans{{0, 10010}, {99998, 100000 + 8192 + 1}}));
}

TEST_F (StreamerFixture, TheFirstBlockInReverseEndsFiveFramesAfterThePosition)
{
    streamer.setRealtime (false);
    // The preload lies around the playback start at 500000, well away from the position used
    // below, so a block has to be read. Ranges are listed in ascending order, which puts that
    // block before the preload.
    const auto point = makePoint (files->longFile, startingAt (500000, true));
    const auto preload = point.soundData->getPreloadRange();
    streamer.startSound (point, 300000.0);
    EXPECT_EQ (playerSpans(),
               (Spans{{300000 - 8192, 300005}, {preload.getStart(), preload.getEnd()}}));
}

TEST_F (StreamerFixture, BlocksStopAtTheSourceEnd)
{
    streamer.setRealtime (false);
    // The position is 440900, so the block is cut at the file's 441000 frames and holds 102 of
    // them.
    streamer.startSound (makePoint (files->shortFile), shortFrames - 100.0);
    EXPECT_EQ (playerSpans(), (Spans{{0, 10010}, {shortFrames - 102, shortFrames}}));
}

TEST_F (StreamerFixture, ANewStreamJobSizeTakesEffectAtTheNextRun)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 100000.0);
    streamer.setStreamJobSize (2048);
    // At 110000 the first block, which ended at 108193, is behind the position and has been
    // dropped. The new one has 2051 frames: the job size and the same three extra frames as
    // before.
    streamer.advance (10000, 110000.0, 1.0, false);
    EXPECT_EQ (playerSpans(), (Spans{{0, 10010}, {109998, 110000 + 2048 + 1}}));
}

TEST_F (StreamerFixture, TheBlockBehindThePositionStaysForThePlayersFirstFrames)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 100000.0);
    streamer.advance (4000, 104000.0, 1.0, false);
    ASSERT_EQ (playerSpans(), (Spans{{0, 10010}, {99998, 108193}, {108191, 116386}}));

    // At the next block's first frame; the player still reads the two frames before it.
    streamer.advance (4191, 108191.0, 1.0, false);
    // The second block starts at 108191, so frame 108189 can only come from the first one.
    // Dropping a block as soon as the position reaches its successor would lose it.
    EXPECT_TRUE (streamer.getBufferForPos (108189).contains (108189));
}

TEST_F (StreamerFixture, TheBlockAboveThePositionStaysForTheReversePlayersLastFrames)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile, startingAt (500000, true)), 300000.0);
    streamer.advance (3000, 297000.0, -1.0, false);
    ASSERT_EQ (playerSpans().front(), std::make_pair (283615, 291812));

    // The player reads up to five frames above its position.
    streamer.advance (5193, 291807.0, -1.0, false);
    // Range ends are exclusive, so the lower block stops at frame 291811. Frame 291812, five above
    // the position, must still come from the block that began at 291808.
    EXPECT_TRUE (streamer.getBufferForPos (291812).contains (291812));
}

//==============================================================================
// Every frame the player asks for, bit-exact

namespace
{
struct StreamCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    bool realtime;
    // Always positive; the direction comes from reverse.
    double ratio;
    bool reverse;
    bool loop;
};

struct StreamsEveryFrame : StreamerFixture, ::testing::WithParamInterface<StreamCase>
{
};

// After the first time through, the position returns to loopStart + loopCrossfade, so one turn is
// 97952 frames. The frames from 297952 to the loop's end are blended with those from 200000 to
// 202048.
constexpr int loopStart = 200000;
constexpr int loopEnd = 300000;
constexpr int loopCrossfade = 2048;
} // namespace

TEST_P (StreamsEveryFrame, BitExactToTheEnd)
{
    const auto& c = GetParam();
    streamer.setRealtime (c.realtime);

    const auto start = c.reverse ? longFrames - 1000 : c.loop ? loopStart - 30000 : 40000;
    // The playback start is set to the same frame the driver starts from, so the preload covers
    // the first blocks before anything has been streamed.
    auto info = startingAt (start, c.reverse);
    if (c.loop)
    {
        info.loopMode = 1;
        info.loopStartSample = loopStart;
        info.loopEndSample = loopEnd;
        info.loopCrossfadeSamples = loopCrossfade;
        info.playbackEndSample = longFrames;
    }
    driver.start (makePoint (files->longFile, info), longCode, start, c.ratio);

    // A loop plays four times round; anything else plays to the end of the source.
    const auto loopBlocks =
        (int)((loopStart - start + 4.0 * (loopEnd - loopStart)) / (c.ratio * blockSamples));
    // A loop never runs out of frames, so it needs a block count: at ratio 1.0 that is 430000 /
    // 512, or 839 blocks. For the other cases the limit is out of reach and the sound's end stops
    // the rendering.
    const auto blocks = driver.renderToEnd (blockSamples, c.loop ? loopBlocks : 1 << 30);

    // Guards the checks below, which a run that rendered nothing would also pass.
    EXPECT_GT (blocks, 100);
    EXPECT_EQ (driver.counts.missing, 0);
    EXPECT_EQ (driver.counts.wrong, 0);
    if (c.loop)
    {
        EXPECT_TRUE (driver.isInLoop());
        EXPECT_LE (driver.counts.lowestFrame, loopStart + 1);
        EXPECT_GE (driver.counts.highestFrame, loopEnd - 1);
        // Reading on past the loop's end would push this up; the small allowance covers the few
        // frames a read window extends beyond the position.
        EXPECT_LT (driver.counts.highestFrame, loopEnd + 10);
    }
    else if (c.reverse)
        EXPECT_LT (driver.counts.lowestFrame, 2000);
    else
        EXPECT_GT (driver.counts.highestFrame, longFrames - 2000);
}

INSTANTIATE_TEST_SUITE_P (
    Streamer, StreamsEveryFrame,
    ::testing::Values (StreamCase{"ForwardOnTheWorker", true, 1.0, false, false},
                       StreamCase{"ForwardSynchronous", false, 1.0, false, false},
                       StreamCase{"SlowerOnTheWorker", true, 0.6180339, false, false},
                       StreamCase{"FasterSynchronous", false, 2.5, false, false},
                       StreamCase{"ThreeOctavesUpSynchronous", false, 8.0, false, false},
                       StreamCase{"ReverseOnTheWorker", true, 1.0, true, false},
                       StreamCase{"ReverseSynchronous", false, 1.3, true, false},
                       StreamCase{"LoopOnTheWorker", true, 1.0, false, true},
                       StreamCase{"LoopSynchronous", false, 1.7, false, true}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StreamerFixture, SwitchingModesMidStreamLosesNoFrame)
{
    driver.start (makePoint (files->longFile, startingAt (40000)), longCode, 40000.0, 1.0);
    // A fixed seed gives the same run lengths each time, so a failure can be repeated.
    std::minstd_rand random (7);
    auto switches = 0;
    while (driver.canRender (blockSamples))
    {
        const auto run = 1 + (int)(random() % 40);
        // Tested again here, since the sound can end in the middle of a run and a block past the
        // end would count missing frames.
        for (int i = 0; i < run && driver.canRender (blockSamples); ++i)
            driver.renderBlock (blockSamples);
        streamer.setRealtime (! streamer.isRealtime());
        ++switches;
    }
    EXPECT_GT (switches, 100);
    EXPECT_EQ (driver.counts.missing, 0);
    EXPECT_EQ (driver.counts.wrong, 0);
    EXPECT_GT (driver.counts.highestFrame, longFrames - 2000);
}

//==============================================================================
// The two modes keep to their threads

TEST_F (StreamerFixture, TheWorkerRunsNoStepForASynchronousStreamer)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 40000.0);
    // Holds the preload and the block that startSound streamed at once, without the worker.
    const auto before = playerSpans();

    // Far ahead, but without a synchronous run: only the worker could stream now.
    streamer.advance (0, 200000.0, 1.0, false);
    runWorkerPass();
    runWorkerPass();
    // The second advance gives the player the chance to take a new snapshot. If the worker had
    // made one, the ranges would differ now.
    streamer.advance (0, 200000.0, 1.0, false);
    EXPECT_EQ (playerSpans(), before);

    // Back in real time, the worker's next pass catches up.
    streamer.setRealtime (true);
    runWorkerPass();
    streamer.advance (0, 200000.0, 1.0, false);
    const auto after = playerSpans();
    ASSERT_EQ (after.size(), 2u);
    // Two frames before position 200000: the block from the start of the sound has been replaced.
    EXPECT_EQ (after.back().first, 199998);
}

TEST_F (StreamerFixture, WhileForceSyncIsSetTheWorkerRunsNoStreamerAtAll)
{
    // A real-time streamer with work to do, as every player is between the setting and the
    // next block, which switches the players.
    streamer.startSound (makePoint (files->longFile), 40000.0);
    runWorkerPass();
    streamer.advance (0, 200000.0, 1.0, false);
    const auto before = playerSpans();

    sampler.setForceSync (true);
    runWorkerPass(); // a pass under way when the flag was set has ended
    const auto visits = sampler.streamJobWorker.getNumStreamerVisits();
    streamer.advance (0, 400000.0, 1.0, false);
    // Passes still come to an end while the flag is set, so the wait succeeds; they just visit no
    // streamer.
    runWorkerPass();
    runWorkerPass();
    streamer.advance (0, 400000.0, 1.0, false);
    EXPECT_EQ (sampler.streamJobWorker.getNumStreamerVisits(), visits);
    EXPECT_EQ (playerSpans(), before) << "nothing was streamed for the new position";

    sampler.setForceSync (false);
    runWorkerPass();
    streamer.advance (0, 400000.0, 1.0, false);
    // The streamer's own mode was never changed, so clearing the flag is enough for the worker to
    // visit it again.
    EXPECT_GT (sampler.streamJobWorker.getNumStreamerVisits(), visits);
    const auto after = playerSpans();
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (after.back().first, 399998);
}

//==============================================================================
// Resets and new sounds

TEST_F (StreamerFixture, ASnapshotFromBeforeAResetIsNeverTakenAfterIt)
{
    for (int round = 0; round < 50; ++round)
    {
        streamer.startSound (makePoint (files->longFile), 100000.0);
        runWorkerPass(); // a snapshot of the long sound now waits for the player

        streamer.reset();
        // Both sounds start at the same position on purpose. A block left from the long sound
        // would cover the frames looked up below and give itself away by its value: about 0.012 at
        // frame 100000, where the short file has about 0.512.
        streamer.startSound (makePoint (files->shortFile), 100000.0);
        streamer.advance (0, 100000.0, 1.0, false);
        for (int frame = 100000; frame < 100100; ++frame)
        {
            const auto span = streamer.getBufferForPos (frame);
            // The worker may not have read the new sound yet. A missing frame is allowed here, a
            // frame from the other file is not.
            if (span.contains (frame))
            {
                ASSERT_EQ (span.buffer->getSample (0, frame - span.start),
                           codedSample (shortCode, 0, frame));
            }
        }
        streamer.reset();
    }
}

TEST_F (StreamerFixture, AResetWithTheWorkerRacingNeverServesAStaleBlock)
{
    // Keeps the worker passing back to back while the player resets and starts.
    std::atomic<bool> racing{true};
    std::thread hammer (
        [&]
        {
            while (racing)
                sampler.streamJobWorker.waitForPass (100);
        });

    std::minstd_rand random (11);
    long wrong = 0;
    long missing = 0;
    for (int round = 0; round < 40; ++round)
    {
        const auto longStart = 20000 + (int)(random() % 2000000);
        driver.start (makePoint (files->longFile, startingAt (longStart)), longCode, longStart,
                      1.0);
        // Between 0 and 59 blocks are rendered without waiting, so the reset lands at varying
        // points of the worker's progress. Frames may be missing at this pace, so only wrong ones
        // are added up.
        for (int block = (int)(random() % 60); block > 0; --block)
            driver.renderBlock (blockSamples, false);
        wrong += driver.counts.wrong;

        driver.reset();
        // start and reset leave the counts alone, so they are cleared by hand to keep the long
        // sound's missing frames out of the short sound's total.
        driver.counts = {};
        // At most 319999, so the 60 blocks of 512 frames end before the file's 441000 frames.
        const auto shortStart = 20000 + (int)(random() % 300000);
        driver.start (makePoint (files->shortFile, startingAt (shortStart)), shortCode, shortStart,
                      1.0);
        driver.renderToEnd (blockSamples, 60);
        wrong += driver.counts.wrong;
        missing += driver.counts.missing;
        driver.counts = {};
    }

    // The last sound plays to its end.
    driver.reset();
    driver.start (makePoint (files->shortFile, startingAt (20000)), shortCode, 20000, 1.0);
    driver.renderToEnd (blockSamples);
    // The thread has to be joined before the test returns, because destroying a std::thread that
    // is still joinable ends the program. The results are therefore collected first and checked
    // after the join.
    racing = false;
    hammer.join();

    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (missing, 0);
    EXPECT_EQ (driver.counts.wrong, 0);
    EXPECT_EQ (driver.counts.missing, 0);
    EXPECT_GT (driver.counts.highestFrame, shortFrames - 2000);
}

namespace
{
struct LetsGo : StreamerFixture, ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P (LetsGo, AnIdlePlayerLetsGoOfItsSoundAndBlocks)
{
    streamer.setRealtime (GetParam());
    // Weak pointers watch the objects without keeping them alive, so they expire only when the
    // last owner lets go.
    std::weak_ptr<SoundData> data;
    // Taken from the last range, which is the streamed block: it lies above the preload at the
    // start of the file.
    std::weak_ptr<sampler2::PreparedRange> block;
    {
        const auto point = makePoint (files->longFile);
        data = point.soundData;
        driver.start (point, longCode, 100000.0, 1.0);
    }
    driver.renderBlock (blockSamples);
    ASSERT_NE (streamer.getPlayerRanges(), nullptr);
    block = streamer.getPlayerRanges()->ranges.back();

    driver.reset();
    // Gives the worker time to drop what it still holds of the sound.
    runWorkerPass();
    runWorkerPass();
    EXPECT_TRUE (data.expired());
    EXPECT_TRUE (block.expired());
}

INSTANTIATE_TEST_SUITE_P (Streamer, LetsGo, ::testing::Values (true, false),
                          [] (const auto& info)
                          { return std::string (info.param ? "OnTheWorker" : "Synchronous"); });

TEST_F (StreamerFixture, ASoundStartedAndResetBeforeItsRunIsNeverStreamed)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 100000.0); // runs at once
    streamer.reset();

    // Too soon after the last run for another: the start waits in the queue.
    std::weak_ptr<SoundData> data;
    {
        const auto point = makePoint (files->shortFile);
        data = point.soundData;
        streamer.startSound (point, 100000.0);
    }
    // The local point is gone, so it is the waiting start that keeps the sound alive.
    EXPECT_FALSE (data.expired());
    streamer.reset();
    // Checked without a worker pass in between: the reset itself has to drop the waiting start.
    EXPECT_TRUE (data.expired());
}

TEST_F (StreamerFixture, AStartThatFindsTheQueueFullStreamsOnceTheQueueEmpties)
{
    streamer.setRealtime (false);
    streamer.startSound (makePoint (files->longFile), 100000.0); // runs at once

    // Too soon after that run for another: every start waits, more than the queue holds, and
    // the newest, the short sound, is left over.
    for (int i = 0; i < 2 * sampler2::streaming::soundQueueCapacity; ++i)
        streamer.startSound (makePoint (i % 2 == 0 ? files->longFile : files->shortFile), 100000.0);

    // Each long enough for a run: the first empties the queue, the next sends the start left
    // over and streams it.
    for (int block = 0; block < 3; ++block)
        streamer.advance (streamer.getStreamJobSize(), 100000.0, 1.0, false);
    // Both files have these frames, so it is the sample value that proves the newest start won.
    for (int frame = 100000; frame < 100100; ++frame)
    {
        const auto span = streamer.getBufferForPos (frame);
        ASSERT_TRUE (span.contains (frame)) << frame;
        ASSERT_EQ (span.buffer->getSample (0, frame - span.start),
                   codedSample (shortCode, 0, frame));
    }
}

//==============================================================================
// Failures

TEST_F (StreamerFixture, AFailedReadLeavesSilenceAndLogsNothing)
{
    struct Recorder : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } recorder;
    // Set before the point is made, so messages from opening and preloading the file would be
    // recorded too.
    juce::Logger::setCurrentLogger (&recorder);

    // A file with a known extension that does not open: its reader has no file.
    const auto file = files->dir / "unreadable.wav";
    ASSERT_TRUE (file.replaceWithText ("not audio"));
    SoundInfo info;
    // The file cannot supply its length, so the ends are set by hand to place the frames read
    // below inside the sound.
    info.sourceEndSample = info.playbackEndSample = info.loopEndSample = 50000;
    auto point = makePoint (file, info);
    point.soundData->numChannels = 2; // as when the file was still readable

    streamer.setRealtime (false);
    streamer.startSound (point, 1000.0);
    auto checked = 0;
    // Frame 998 is two before the position, the first one a block holds. A failed read must still
    // deliver a block, filled with zeros, so each frame has to be found and not just absent.
    for (int frame = 998; frame < 9000; ++frame)
    {
        const auto span = streamer.getBufferForPos (frame);
        ASSERT_TRUE (span.contains (frame));
        ASSERT_EQ (span.buffer->getNumChannels(), 2);
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (span.buffer->getSample (channel, frame - span.start), 0.0f);
        ++checked;
    }
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_EQ (checked, 9000 - 998);
    EXPECT_TRUE (recorder.lines.isEmpty());
}
