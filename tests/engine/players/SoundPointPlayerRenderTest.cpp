/*
 * Renders sounds through SoundPointPlayer and compares the output with values worked out from the
 * source. Most sources are ramps, whose samples tell which frame was read, or constants, which
 * leave only gain and envelope to be seen. A sound is set, given its envelope and started, in that
 * order, and blocks are then rendered into the fixture's output, which holds just the latest one.
 * Besides the samples, the tests look at the read position, the window of source frames read and
 * the count of reads outside it. First blocks are often rendered unchecked, to get past the
 * attack.
 */
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace players_test;

namespace
{
struct AdvanceCase
{
    const char* name;
    double sourceRate; // the ratio is sourceRate / outputRate
    int quality;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name rather
// than its raw bytes.
std::ostream& operator<< (std::ostream& out, const AdvanceCase& c) { return out << c.name; }

class PlaybackRatio : public ::testing::TestWithParam<AdvanceCase>, public PlayerFixture
{
};

// The window begins 2 frames before the read position and ends 7 past the whole frames advanced,
// for linear and cubic alike. At a ratio of 2.5 a block advances 1280 frames, so from frame 100
// the window is [98, 1387). The position itself keeps its fraction; a rounded one would drift out
// of tune.
TEST_P (PlaybackRatio, AdvancesTheReadPositionAndReadsTheWindowItNeeds)
{
    const auto& c = GetParam();
    const auto ratio = c.sourceRate / outputRate;
    sampler.interpolationQuality = c.quality;
    // Neighbouring frames differ by 1 / 65536, about 1.5e-5, so the tolerance of 1e-6 used below
    // catches a position wrong by even a tenth of a frame.
    const auto point = makePoint (
        "ramp", 60000, [] (int, int frame) { return rampValue (frame); }, c.sourceRate);
    auto player = makePlayer();
    startFlat (*player, point, 100);

    render (*player);
    const auto adv = (int)((float)ratio * blockSize);
    EXPECT_EQ (player->getReadWindow(), std::make_pair (98, 100 + adv + 7));
    EXPECT_DOUBLE_EQ (player->getReadPosition(), 100.0 + ratio * blockSize);

    // The envelope is at full level now: every output sample is the ramp at its position,
    // which both interpolations reproduce exactly.
    const auto start = player->getReadPosition();
    render (*player);
    for (int j = 0; j < blockSize; ++j)
        ASSERT_NEAR (output.getSample (0, j), (start + j * ratio) / 65536.0, 1e-6)
            << "sample " << j;
    EXPECT_DOUBLE_EQ (player->getReadPosition(), start + ratio * blockSize);
    EXPECT_EQ (player->getOutOfWindowReads(), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, PlaybackRatio,
                          ::testing::Values (AdvanceCase{"ratio1Linear", 44100.0, 0},
                                             AdvanceCase{"ratio1Cubic", 44100.0, 1},
                                             AdvanceCase{"ratio2_5Linear", 110250.0, 0},
                                             AdvanceCase{"ratio2_5Cubic", 110250.0, 1},
                                             AdvanceCase{"ratio0_5Linear", 22050.0, 0},
                                             AdvanceCase{"ratio0_5Cubic", 22050.0, 1}),
                          [] (const auto& info) { return std::string (info.param.name); });

// Loop mode 1 over [1000, 5000) with a 100-frame crossfade.
void loopFrom1000To5000 (SoundInfo& info)
{
    // Frames 4900 to 4999 blend into 1000 to 1099, so those have been heard by the time the loop
    // end is reached and reading goes on at 1100. One turn is therefore 3900 frames, not 4000, and
    // once the loop has turned the position stays within [1100, 5000).
    info.loopMode = 1;
    info.loopStartSample = 1000;
    info.loopEndSample = 5000;
    info.loopCrossfadeSamples = 100;
}

struct PlayerRender : ::testing::Test, PlayerFixture
{
    /** Renders until the player stops (at most maxBlocks), calling each after every block. */
    template <typename Each>
    int renderUntilStopped (SoundPointPlayer& player, int maxBlocks, Each&& each)
    {
        int blocks = 0;
        // The callback also runs after the block in which the player stops, so it sees that
        // block's output and final position. maxBlocks keeps a player that fails to stop from
        // hanging the test.
        while (player.isActive() && blocks < maxBlocks)
        {
            render (player);
            each();
            ++blocks;
        }
        return blocks;
    }
};

// The host may split a block anywhere, so the samples and the position must come out bit for bit
// the same, with no tolerance. The pieces add up to 100 + 1 + 17 + 16 + 378 = 512.
TEST_F (PlayerRender, ABlockRenderedInPiecesMatchesItRenderedWhole)
{
    struct Case
    {
        double sourceRate;
        bool reverse;
    };
    // Pieces that end inside, at and across the interpolation's groups of samples.
    const int pieces[] = {100, 1, 17, 16, 378};
    // The ratios are 1, about 0.73, 2.5 and, in reverse, 1.3, so positions fall on, between and
    // beyond neighbouring frames.
    for (const int quality : {0, 1})
        for (const auto& c : {Case{44100.0, false}, Case{32268.0, false}, Case{110250.0, false},
                              Case{57330.0, true}})
        {
            sampler.interpolationQuality = quality;
            const auto point =
                makePoint ("sine" + std::to_string (nextSoundID), 120000,
                           testing_support::sine (1234.5, c.sourceRate, 0.5f), c.sourceRate, 2,
                           [&] (SoundInfo& info)
                           {
                               info.reverse = c.reverse;
                               // A reversed sound reads downwards from its playback start, so that
                               // is put near the file's end; 12 blocks at 1.3 then use some 8000
                               // frames.
                               info.playbackStartSample = c.reverse ? 110000 : 0;
                           });
            // Both players are given the same scratch buffer and take turns, so neither can rely
            // on what it left there in an earlier call.
            auto whole = makePlayer();
            auto pieced = makePlayer();
            const auto startFrame = c.reverse ? 109998 : 1000;
            startFlat (*whole, point, startFrame);
            startFlat (*pieced, point, startFrame);
            juce::AudioBuffer<float> piecedOutput (2, blockSize);
            for (int block = 0; block < 12; ++block)
            {
                render (*whole);
                piecedOutput.clear();
                int done = 0;
                for (const auto n : pieces)
                {
                    pieced->renderBlock (piecedOutput, done, n);
                    done += n;
                }
                ASSERT_EQ (done, blockSize);
                ASSERT_EQ (pieced->getReadPosition(), whole->getReadPosition());
                for (int channel = 0; channel < 2; ++channel)
                    for (int j = 0; j < blockSize; ++j)
                        ASSERT_EQ (piecedOutput.getSample (channel, j),
                                   output.getSample (channel, j))
                            << "quality " << quality << ", rate " << c.sourceRate << ", block "
                            << block << ", sample " << j;
            }
            EXPECT_EQ (pieced->getOutOfWindowReads(), 0);
        }
}

// At 22050 Hz a 1500 Hz sine has 14.7 frames to a period, coarse enough for a straight line
// between frames to be up to about 0.5 x 0.427^2 / 8 = 0.011 off. Cubic has to stay below a
// quarter of the linear error.
TEST_F (PlayerRender, CubicInterpolationFollowsASineCloserThanLinear)
{
    // A high sine played at half speed: the interpolated points lie between source frames.
    const auto point =
        makePoint ("sine", 20000, testing_support::sine (1500.0, 22050.0, 0.5f), 22050.0);
    std::vector<double> errors;
    for (const int quality : {0, 1})
    {
        sampler.interpolationQuality = quality;
        auto player = makePlayer();
        startFlat (*player, point, 1000);
        render (*player);
        const auto start = player->getReadPosition();
        render (*player);
        double worst = 0.0;
        for (int j = 0; j < blockSize; ++j)
        {
            // At a ratio of 0.5 each output sample moves half a frame, so every other one falls
            // between two source frames.
            const auto expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 *
                                                  (start + j * 0.5) / 22050.0);
            worst = std::max (worst, std::abs (output.getSample (0, j) - expected));
        }
        errors.push_back (worst);
    }
    EXPECT_LT (errors[1], errors[0] / 4.0);
}

// The crossfade's two weights have to add up to 1 at each frame. If they did not, a constant
// source would swell or dip each time the loop comes round.
TEST_F (PlayerRender, ADcSourceStaysFlatAcrossTheLoopCrossfade)
{
    for (const int quality : {0, 1})
    {
        sampler.interpolationQuality = quality;
        const auto point = makePoint (
            "dc", 8000, [] (int, int) { return 0.5f; }, outputRate, 1, loopFrom1000To5000);
        auto player = makePlayer();
        startFlat (*player, point, 0);
        render (*player);
        for (int block = 0; block < 60; ++block) // seven times round the loop
        {
            render (*player);
            ASSERT_TRUE (player->isActive());
            for (int j = 0; j < blockSize; ++j)
                ASSERT_NEAR (output.getSample (0, j), 0.5f, 1e-6f) << "block " << block;
        }
        EXPECT_TRUE (player->isInLoop());
        EXPECT_GE (player->getReadPosition(), 1100.0);
        EXPECT_LT (player->getReadPosition(), 5000.0);
    }
}

// Starting at 4700 puts the loop end inside the first block, so one window holds plain frames, the
// crossfade and the frames after the jump.
TEST_F (PlayerRender, TheLoopEndBlendsWithTheFramesBeforeTheLoopStartAndReadsOnAfterThem)
{
    const auto point = makePoint (
        "ramp", 8000, [] (int, int frame) { return rampValue (frame); }, outputRate, 1,
        loopFrom1000To5000);
    auto player = makePlayer();
    startFlat (*player, point, 4700);
    render (*player);

    // The scratch buffer holds the block's window from frame 4698 on, the loop unrolled.
    ASSERT_EQ (player->getReadWindow().first, 4698);
    // This refers to the live scratch buffer, so it has to be read before anything else is
    // rendered. Index 0 is frame 4698.
    const auto& window = sampler.workBuffer;
    for (int k = 4698; k < 4900; ++k)
        ASSERT_NEAR (window.getSample (0, k - 4698), rampValue (k), 1e-7f) << "frame " << k;
    for (int k = 4900; k < 5000; ++k)
    {
        // The weight of the loop's beginning grows evenly: at frame 4950 it is 0.5, which gives
        // the mean of frames 4950 and 1050.
        const auto t = (float)(k - 4900) / 100.0f;
        ASSERT_NEAR (window.getSample (0, k - 4698),
                     (1.0f - t) * rampValue (k) + t * rampValue (k - 3900), 1e-6f)
            << "frame " << k;
    }
    // After the crossfade, frame 5000 of the unrolled loop is frame 1100 of the source. The window
    // ends at 4700 + 512 + 7 = 5219.
    for (int k = 5000; k < 5219; ++k)
        ASSERT_NEAR (window.getSample (0, k - 4698), rampValue (k - 3900), 1e-7f) << "frame " << k;

    // The position is wrapped back into the loop: 4700 + 512 - 3900 = 1312.
    EXPECT_DOUBLE_EQ (player->getReadPosition(), 4700.0 + blockSize - 3900.0);
    EXPECT_TRUE (player->isInLoop());
    EXPECT_EQ (player->getOutOfWindowReads(), 0);
}

// The file has 10000 more frames after the playback end, so what silences the sound must be the
// fade, not the lack of data. At 88200 Hz the ratio is 2 and the end comes in half as many blocks.
TEST_F (PlayerRender, AFadeOutEndsBeforeThePlaybackEnd)
{
    for (const double sourceRate : {44100.0, 88200.0})
    {
        const auto point = makePoint (
            "dc", 30000, [] (int, int) { return 1.0f; }, sourceRate, 1,
            [] (SoundInfo& info) { info.playbackEndSample = 20000; });
        auto player = makePlayer();
        startFlat (*player, point, 0);
        bool heardFullLevel = false;
        renderUntilStopped (*player, 200,
                            [&]
                            {
                                const auto end = player->getReadPosition();
                                const auto peak = output.getMagnitude (0, 0, blockSize);
                                heardFullLevel = heardFullLevel || peak > 0.999f;
                                // A block that read at or past the end is silent.
                                if (end >= 20000.0)
                                {
                                    EXPECT_EQ (peak, 0.0f) << "block ending at " << end;
                                }
                            });
        // Guards against a player that passes by being quiet all along.
        EXPECT_TRUE (heardFullLevel);
        EXPECT_FALSE (player->isActive());
        // The player may run past the end by one block at most: 512 frames at a ratio of 1, or
        // 1024 at 2.
        EXPECT_LE (player->getReadPosition(), 20000.0 + sourceRate / outputRate * blockSize);
    }
}

// The level leaves full level at an envelope step inside a block or at its start (a block
// of 100 to 107 samples first puts the steps at each place); either way it falls smoothly
// from 1, never dipping first or jumping down.
TEST_F (PlayerRender, LeavingFullLevelFallsSmoothlyFromIt)
{
    // The eight lengths of the extra block move the start of the fall to eight neighbouring places
    // relative to the envelope's steps.
    for (const bool release : {true, false}) // otherwise the fade before the playback end
        for (int firstBlock = 100; firstBlock < 108; ++firstBlock)
        {
            const auto name = std::string (release ? "release" : "fade") + " after " +
                              std::to_string (firstBlock);
            const auto point = makePoint (
                name, 40000, [] (int, int) { return 1.0f; }, outputRate, 1,
                [] (SoundInfo& info) { info.playbackEndSample = 30000; });
            auto player = makePlayer();
            startFlat (*player, point, 0);
            for (int block = 0; block < 4; ++block)
                render (*player);
            render (*player, firstBlock);
            ASSERT_EQ (output.getSample (0, firstBlock - 1), 1.0f) << name;

            std::vector<float> heard;
            // In the other case nothing is called: the player goes on until its own fade before
            // frame 30000, which it reaches well within 200 blocks.
            if (release)
                player->stopGently();
            for (int block = 0; block < 200 && player->isActive(); ++block)
            {
                render (*player);
                const auto* samples = output.getReadPointer (0);
                heard.insert (heard.end(), samples, samples + blockSize);
            }
            ASSERT_FALSE (player->isActive()) << name;
            // Starting from 1 ties the first sample heard after the stop to the last one before
            // it, so a jump at the block boundary counts too. From there no sample may rise or
            // fall by 0.01 or more, up to the first silent one.
            auto previous = 1.0f;
            for (size_t j = 0; j < heard.size() && heard[j] > 0.0f; ++j)
            {
                ASSERT_LE (heard[j], previous) << name << ", sample " << j;
                ASSERT_GT (heard[j], previous - 0.01f) << name << ", sample " << j;
                previous = heard[j];
            }
        }
}

// At twice the output rate each block moves 1024 frames down, from 39998 towards the source start
// at 3000. The frames below 3000 do exist in the file, so reading them would go unnoticed without
// the check on the window.
TEST_F (PlayerRender, AReversedSoundAnOctaveUpPlaysDownToTheSourceStartAndNeverBelowIt)
{
    constexpr int sourceStart = 3000;
    const auto point = makePoint (
        "ramp", 60000, [] (int, int frame) { return rampValue (frame); }, 2.0 * outputRate, 1,
        [] (SoundInfo& info)
        {
            info.sourceStartSample = sourceStart;
            info.playbackStartSample = 40000;
            info.reverse = true;
        });
    auto player = makePlayer();
    startFlat (*player, point, 40000 - 2);
    int blocks = 0;
    float levelMidway = 0.0f;
    renderUntilStopped (*player, 200,
                        [&]
                        {
                            // An ASSERT in here leaves only this callback, so after a failure the
                            // remaining blocks are still rendered.
                            const auto [first, end] = player->getReadWindow();
                            ASSERT_GE (first, sourceStart);
                            ASSERT_LE (end, 60000);
                            ASSERT_LE (end - first, sampler.workBuffer.getNumSamples());
                            ASSERT_GE (player->getReadPosition(), (double)sourceStart);
                            ASSERT_EQ (player->getOutOfWindowReads(), 0);
                            // After 18 blocks the position is 39998 - 18 x 1024 = 21566, where the
                            // ramp is about 0.33, far above its value at the source start.
                            if (++blocks == 18) // about halfway down
                                levelMidway = output.getMagnitude (0, 0, blockSize);
                        });
    EXPECT_FALSE (player->isActive());
    // It played down through the sound rather than fading at once ...
    EXPECT_GT (levelMidway, rampValue (sourceStart));
    // ... and stopped within the fade margin of the source start.
    const auto margin = 2.0 * (1.5 * blockSize + 0.04 * outputRate);
    // The margin is 2 x (768 + 1764) = 5064 frames, so the player must have come down below frame
    // 8064 before stopping.
    EXPECT_LT (player->getReadPosition(), sourceStart + margin);
}

TEST_F (PlayerRender, ChannelsMatchTheOutput)
{
    struct Case
    {
        const char* name;
        int sourceChannels;
        float left, right;
    };
    // Channel c holds (c + 1) / 100. Stereo output: channels fold into c mod 2, up to the ten
    // that the engine plays.
    for (const auto& c : {Case{"mono", 1, 0.01f, 0.01f}, Case{"stereo", 2, 0.01f, 0.02f},
                          Case{"four", 4, 0.04f, 0.06f}, Case{"ten", 10, 0.25f, 0.30f}})
    {
        const auto point = makePoint (
            c.name, 40000, [] (int channel, int) { return (float)(channel + 1) / 100.0f; },
            outputRate, c.sourceChannels);
        auto player = makePlayer();
        startFlat (*player, point, 0);
        render (*player);
        render (*player); // channel gains settle from the player's own start values
        render (*player);
        EXPECT_NEAR (output.getSample (0, blockSize - 1), c.left, 1e-4f) << c.name;
        EXPECT_NEAR (output.getSample (1, blockSize - 1), c.right, 1e-4f) << c.name;
    }

    // A file of more channels does not open.
    const auto twelve = makePoint (
        "twelve", 40000, [] (int channel, int) { return (float)(channel + 1) / 100.0f; },
        outputRate, 12);
    // makePoint still returns a point with its sound data, but the preload failed, so the sound
    // counts as not loaded.
    EXPECT_FALSE (twelve.soundData->isLoaded());
}

// Only the second channel's gain is changed, so the first shows whether a gain leaks into its
// neighbour.
TEST_F (PlayerRender, AChannelGainScalesItsChannelAndGlidesToANewValue)
{
    const auto point = makePoint (
        "dc", 200000, [] (int, int) { return 0.01f; }, outputRate, 2);
    sampler.channelGains[1] = 0.5f;
    auto player = makePlayer();
    startFlat (*player, point, 0);
    for (int i = 0; i < 3; ++i)
        render (*player);
    EXPECT_NEAR (output.getSample (0, blockSize - 1), 0.01f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, blockSize - 1), 0.005f, 1e-6f);

    // A new gain glides in over blocks rather than jumping, and then holds.
    sampler.channelGains[1] = 1.0f;
    render (*player);
    // One block after the change the level has left 0.005 but not yet come near 0.01; an immediate
    // change would be heard as a click.
    const auto gliding = output.getSample (1, blockSize - 1);
    EXPECT_GT (gliding, 0.005f);
    EXPECT_LT (gliding, 0.0099f);
    EXPECT_GT (output.getSample (1, blockSize - 1), output.getSample (1, 0));
    // 40 blocks are about 0.46 s. The first and the last sample of the final block must both be at
    // the new level, so the glide has ended and does not overshoot.
    for (int i = 0; i < 40; ++i)
        render (*player);
    EXPECT_NEAR (output.getSample (1, 0), 0.01f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, blockSize - 1), 0.01f, 1e-6f);
}

TEST_F (PlayerRender, TheEnvelopeShapesEveryChannelAlike)
{
    // Channel c holds (c + 1) / 100; a slow attack rises on every output channel together,
    // whether the sound is read in place (stereo) or through the scratch buffer (folded).
    for (const int sourceChannels : {2, 4})
    {
        const auto point = makePoint (
            "dc" + std::to_string (sourceChannels), 60000,
            [] (int channel, int) { return (float)(channel + 1) / 100.0f; }, outputRate,
            sourceChannels);
        auto player = makePlayer();
        player->setSoundPoint (point, 0);
        // The attack of 0.2 s is 8820 samples, and the 8 blocks checked are 4096, so the level is
        // still rising throughout.
        player->setEnvelopeParameters (0.2f, 0.0f, 1.0f, 0.1f);
        player->startPlaying();
        const auto fullLeft = sourceChannels == 2 ? 0.01f : 0.04f;
        const auto fullRight = sourceChannels == 2 ? 0.02f : 0.06f;
        for (int block = 0; block < 8; ++block) // within the attack
        {
            render (*player);
            for (int j = 32; j < blockSize; j += 64) // the very first sample is silent
            {
                // Dividing by the channel's full level leaves the envelope alone, which the right
                // channel must then show as well. A gain step reaching one channel later than
                // another would part the two.
                const auto level = output.getSample (0, j) / fullLeft;
                ASSERT_GT (level, 0.0f);
                ASSERT_LT (level, 0.999f);
                ASSERT_NEAR (output.getSample (1, j) / fullRight, level, 1e-4f)
                    << sourceChannels << " channels, block " << block << ", sample " << j;
            }
        }
    }
}

// The player is taken over in mid-fade without a reset() in between, so setSoundPoint itself has
// to clear the fade, the envelope state and its level. Anything left over would fade the new sound
// out or start it with a jump.
TEST_F (PlayerRender, AReusedPlayerStartsItsEnvelopeAfresh)
{
    const auto first = makePoint ("one", 60000, [] (int, int) { return 0.5f; });
    const auto second = makePoint ("two", 60000, [] (int, int) { return 0.25f; });
    auto player = makePlayer();
    startFlat (*player, first, 0);
    for (int block = 0; block < 4; ++block)
        render (*player);
    ASSERT_NEAR (output.getSample (0, blockSize - 1), 0.5f, 1e-6f);
    player->stopGently(); // fading when the next sound takes the player over
    // 64 samples get the fade under way without letting it finish; the check after them makes sure
    // the player is still fading.
    render (*player, 64);
    ASSERT_TRUE (player->fadeOut);

    // The next sound rises from silence over its own attack, with no fade left over.
    player->setSoundPoint (second, 0);
    EXPECT_FALSE (player->fadeOut);
    EXPECT_EQ (player->envelope.state, EnvelopeState::idle);
    EXPECT_EQ (player->getCurrentEnvelopeValue(), 0.0f);
    // An attack of 0.1 s lasts 4410 samples, so the first block only rises and the 20 that follow
    // reach full level.
    player->setEnvelopeParameters (0.1f, 0.0f, 1.0f, 0.1f);
    player->startPlaying();
    render (*player);
    EXPECT_LT (std::abs (output.getSample (0, 0)), 0.01f);
    EXPECT_GT (output.getSample (0, blockSize - 1), output.getSample (0, 0));
    for (int block = 0; block < 20; ++block)
        render (*player);
    EXPECT_NEAR (output.getSample (0, blockSize - 1), 0.25f, 1e-4f);
}

TEST_F (PlayerRender, TheEngineChannelGainsAreTakenWhenTheSoundStarts)
{
    // Set before the start, a gain holds from the first sample, with no glide from unity.
    const auto point = makePoint (
        "dc", 60000, [] (int, int) { return 0.01f; }, outputRate, 2);
    sampler.channelGains[0] = 0.25f;
    sampler.channelGains[1] = 0.5f;
    auto player = makePlayer();
    startFlat (*player, point, 0);
    for (int block = 0; block < 2; ++block) // past the envelope's first steps
        render (*player);
    // A glide from unity would still be under way this early, so the first sample of the second
    // block tells the two apart: 0.01 x 0.25 = 0.0025.
    EXPECT_NEAR (output.getSample (0, 0), 0.0025f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, 0), 0.005f, 1e-6f);

    // A later sound of the same player takes the gains as they are then.
    sampler.channelGains[0] = 1.0f;
    // With the player freed, the next start has to read the gains again; keeping the old ones
    // would leave the left channel at 0.0025.
    player->reset();
    startFlat (*player, point, 0);
    for (int block = 0; block < 2; ++block)
        render (*player);
    EXPECT_NEAR (output.getSample (0, 0), 0.01f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, 0), 0.005f, 1e-6f);
}

TEST_F (PlayerRender, ReadsOnFromStreamedBlocksPastThePreload)
{
    // This has to be set before makePoint, which loads the preload. It replaces the fixture's
    // size, which would hold the whole file and leave nothing to stream.
    sampler.preloadSize = 3000;
    sampler.setRealtime (false);
    const auto point = makePoint ("ramp", 60000, [] (int, int frame) { return rampValue (frame); });
    // Makes sure that streaming is really tested: 40 blocks from frame 100 reach frame 20580, far
    // beyond this preload.
    ASSERT_LT (point.soundData->getPreloadRange().getEnd(), 4000);
    auto player = makePlayer();
    player->getStreamer().setRealtime (false); // streams on this thread, block by block
    startFlat (*player, point, 100);
    render (*player);
    for (int block = 1; block < 40; ++block) // well past the preload
    {
        const auto start = player->getReadPosition();
        render (*player);
        for (int j = 0; j < blockSize; j += 97)
            ASSERT_NEAR (output.getSample (0, j), rampValue (0) + (float)(start + j) / 65536.0f,
                         1e-6f)
                << "block " << block << " sample " << j;
    }
}

// startFlat gives no pitch, so the three octaves are put into the source rate: 192000 x 8 / 44100
// is about 34.8, or some 17800 frames for each block.
TEST_F (PlayerRender, PlaybackFasterThanTheScratchBufferHoldsStaysInTune)
{
    // A 192 kHz source three octaves up asks for a ratio of about 35: more than the scratch
    // buffer's 32 blocks, so the block is rendered in chunks, every sample at its place.
    const auto point = makePoint (
        "ramp", 200000, [] (int, int frame) { return rampValue (frame); }, 192000.0 * 8.0);
    auto player = makePlayer();
    startFlat (*player, point, 100);
    const auto ratio = (double)player->getCachedPlaybackRatio();
    // If the scratch buffer were ever made larger, the block might fit whole and the test would no
    // longer cover chunks; this check would tell.
    ASSERT_GT (ratio * blockSize, sampler.workBuffer.getNumSamples());
    for (int block = 0; block < 3; ++block)
    {
        const auto start = player->getReadPosition();
        render (*player);
        EXPECT_LE (player->getReadWindow().second - player->getReadWindow().first,
                   sampler.workBuffer.getNumSamples());
        EXPECT_NEAR (player->getReadPosition(), start + ratio * blockSize, 1e-6 * start);
        if (block == 0)
            continue; // the attack
        // The tolerance of 1e-4 is about 6.5 frames, while one output sample moves nearly 35, so a
        // sample out of place by one at a chunk's edge is caught.
        for (int j = 0; j < blockSize; j += 31)
            ASSERT_NEAR (output.getSample (0, j), rampValue (0) + (start + j * ratio) / 65536.0,
                         1e-4)
                << "block " << block << " sample " << j;
    }
    EXPECT_EQ (player->getOutOfWindowReads(), 0);
}

TEST_F (PlayerRender, StartAndStopCallbacksFollowTheSound)
{
    // Declared before the player, so it is still there if a callback runs while the player is
    // destroyed.
    std::vector<std::string> calls;
    auto player = makePlayer ([&] (SoundPointPlayer*) { calls.push_back ("start"); },
                              [&] (SoundPointPlayer*) { calls.push_back ("stop"); });
    player->reset(); // a free player: nothing to let go
    EXPECT_TRUE (calls.empty());

    const auto point = makePoint ("dc", 4000, [] (int, int) { return 0.5f; });
    // The start callback comes with taking the sound, not with playing it: startPlaying is not
    // called here, yet a start is recorded and reset() answers it with one stop. Whoever counts
    // busy players through these callbacks thus also counts one that waits with its sound.
    player->setSoundPoint (point, 0);
    EXPECT_TRUE (player->isActive());
    EXPECT_FALSE (player->isStarted());
    player->reset();
    EXPECT_FALSE (player->isActive());
    EXPECT_EQ (calls, (std::vector<std::string>{"start", "stop"}));
}
} // namespace
