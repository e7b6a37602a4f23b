// Whatever the host's block size and however far a sound is repitched, a note plays at its
// pitch, and the same audio comes out of blocks of any size.
#include "tests/engine/sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sampler_test;

namespace
{
struct FarRepitch
{
    const char* name;
    int blockSize;
    double sourceRate;
    int semitonesUp;
};

std::ostream& operator<< (std::ostream& out, const FarRepitch& c) { return out << c.name; }

class PlaysAtItsPitch : public ::testing::TestWithParam<FarRepitch>
{
};
} // namespace

// A block reads the ratio times its length in source frames: at these, more than the stream's
// 8192-frame blocks, or more than the scratch buffer's 32 blocks.
TEST_P (PlaysAtItsPitch, WhateverTheBlockAndTheRatio)
{
    const auto& c = GetParam();
    constexpr int soundNote = 48;
    const auto playedNote = soundNote + c.semitonesUp;
    const auto ratio = std::pow (2.0, c.semitonesUp / 12.0) * c.sourceRate / rate;
    constexpr double outputHz = 880.0;
    const auto soundHz = outputHz / std::pow (2.0, c.semitonesUp / 12.0);

    SamplerRig rig (false, c.blockSize);
    // Long enough in the source to last the 0.8 seconds that are looked at, and the end's
    // fade, which starts a block and a half early.
    const auto seconds = (0.8 + 2.0 * c.blockSize / rate) * ratio * rate / c.sourceRate + 0.5;
    const auto point = rig.sound (soundNote, soundHz, seconds, 0.5f, 1, c.sourceRate);
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{point}})}));
    rig.at (0.0, on (playedNote));
    rig.renderUntil (0.8);

    const auto atPitch = rig.amplitudeAt (outputHz, 0.1, 0.7);
    EXPECT_GT (atPitch, 0.1) << "ratio " << ratio;
    for (const double detuned : {outputHz * 0.94, outputHz / 0.94})
        EXPECT_LT (rig.amplitudeAt (detuned, 0.1, 0.7), 0.1 * atPitch);
    // Never a silent stretch while the note holds.
    for (double from = 0.05; from < 0.7; from += 0.05)
        EXPECT_GT (rig.peak (from, from + 0.05), 0.05) << "at " << from << " s";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PlaysAtItsPitch,
    ::testing::Values (FarRepitch{"threeOctavesInBlocksOf2048", 2048, 44100.0, 36},
                       FarRepitch{"threeOctavesInBlocksOf4096", 4096, 44100.0, 36},
                       FarRepitch{"threeOctavesInBlocksOf16384", 16384, 44100.0, 36},
                       FarRepitch{"aSourceAt192kTwoOctavesUpInBlocksOf512", 512, 192000.0, 24},
                       FarRepitch{"aSourceAt192kThreeOctavesUp", 512, 192000.0, 36},
                       FarRepitch{"aSourceAt192kThreeOctavesUpInBlocksOf1", 1, 192000.0, 36}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PlaysAtItsPitchInRealTime, StreamedFarEnoughAheadByTheWorker)
{
    // In real time the stream worker reads ahead between blocks: it must read the eight times
    // a block that three octaves up asks for. Each block waits for one pass of the worker, as
    // a worker that keeps up with the host would have made.
    constexpr int blockSize = 2048;
    SamplerRig rig (true, blockSize);
    const auto point = rig.sound (48, 110.0, 10.0);
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{point}})}));
    rig.at (0.0, on (84));
    while (rig.getRecording().size() < (size_t)samplesOf (0.8))
    {
        rig.renderBlock();
        ASSERT_TRUE (rig.sampler.streamJobWorker.waitForPass (10000));
    }

    const auto atPitch = rig.amplitudeAt (880.0, 0.15, 0.75);
    EXPECT_GT (atPitch, 0.1);
    // The first block may come before the worker has read past the preload; none after it.
    for (double from = 0.1; from < 0.75; from += 0.05)
        EXPECT_GT (rig.peak (from, from + 0.05), 0.05) << "at " << from << " s";
}

namespace
{
/** A note with its release, then silence: the left channel of two seconds in blocks of the
    given size. */
std::vector<float> renderNote (int blockSize, bool& voicesEnded)
{
    SamplerRig rig (false, blockSize);
    const auto low = rig.sound (48, 220.0, 3.0, 0.5f, 2);
    const auto high = rig.sound (72, 660.0, 3.0, 0.5f, 2);
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{low, high}}, 0.2f)}));
    rig.at (0.0, on (50));
    rig.at (0.0, on (70, 1, 60));
    // On a multiple of 512, where a block of 512 starts, so that no block size moves it.
    rig.at (43 * 512 / rate, off (50));
    rig.at (43 * 512 / rate, off (70));
    rig.renderUntil (2.0);
    voicesEnded = rig.sampler.activeVoices.empty();
    auto recording = rig.getRecording();
    recording.resize ((size_t)samplesOf (2.0));
    return recording;
}
} // namespace

TEST (BlockSize, AnyBlockSizeRendersWhatBlocksOf512Render)
{
    bool endedIn512 = false;
    const auto reference = renderNote (512, endedIn512);
    EXPECT_TRUE (endedIn512);
    float largest = 0.0f;
    for (const auto sample : reference)
        largest = std::max (largest, std::abs (sample));
    ASSERT_GT (largest, 0.1f);

    for (const int blockSize : {1, 2, 3, 17, 64})
    {
        bool ended = false;
        const auto recording = renderNote (blockSize, ended);
        EXPECT_TRUE (ended) << "blocks of " << blockSize << ": the voices never ended";
        int differing = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            if (std::abs (recording[i] - reference[i]) > 1e-5f && differing++ < 3)
                ADD_FAILURE() << "blocks of " << blockSize << ", sample " << i << ": "
                              << recording[i] << " where blocks of 512 give " << reference[i];
        EXPECT_EQ (differing, 0) << "blocks of " << blockSize;
    }
}
