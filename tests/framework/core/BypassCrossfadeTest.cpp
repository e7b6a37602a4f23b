#include "framework/core/BypassCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using palvex::BypassCrossfade;

// Differs from sample to sample and from channel to channel, so a dry path one sample off
// shows.
float dry (int channel, long n)
{
    if (n < 0)
        return 0.0f; // before the first block the delay holds silence
    return 0.1f + 0.8f * (float)((n * 7919) % 1009) / 1009.0f + 0.01f * (float)channel;
}

constexpr int numChannels = 2;
constexpr float processedOffset = 0.5f;

struct AlignmentCase
{
    const char* name;
    double sampleRate;
    int latencySamples;
    int blockSize;
};

class DryPathAlignment : public ::testing::TestWithParam<AlignmentCase>
{
};

// The processed signal is the dry one as a processor of this latency gives it back, plus an
// offset. Where the dry path lines up, the output is then the delayed dry signal plus the
// offset times (1 - gain): exactly the delayed dry signal while bypassed, and the processed
// one while not.
TEST_P (DryPathAlignment, StaysAlignedWithTheProcessedPathThroughBypassRamps)
{
    const auto& c = GetParam();
    BypassCrossfade crossfade;
    crossfade.prepare (c.sampleRate, c.blockSize, numChannels, c.latencySamples);
    if (c.latencySamples > BypassCrossfade::minimumDelayCapacity)
        crossfade.setLatency (c.latencySamples); // as a latency change does

    const auto blocksFor = [&] (int samples) { return (samples + c.blockSize - 1) / c.blockSize; };
    struct Stretch
    {
        int blocks;
        float target;
    };
    // A long stretch at gain 0 first: the delay must stay aligned while nothing is bypassed.
    const Stretch stretches[] = {{blocksFor (c.latencySamples + 3 * c.blockSize), 0.0f},
                                 {blocksFor (600), 1.0f},
                                 {blocksFor (600), 0.0f},
                                 {1, 1.0f}};

    long n = 0;
    float gain = 0.0f;
    int samplesBypassed = 0;
    juce::AudioBuffer<float> block (numChannels, c.blockSize);
    for (const auto& stretch : stretches)
    {
        crossfade.setTarget (stretch.target);
        for (int b = 0; b < stretch.blocks; ++b, n += c.blockSize)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    block.setSample (ch, i, dry (ch, n + i));
            crossfade.pushDry (block, numChannels);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    block.setSample (ch, i, dry (ch, n + i - c.latencySamples) + processedOffset);
            crossfade.apply (block, numChannels);

            for (int i = 0; i < c.blockSize; ++i)
            {
                // The gain moves a 250th of the way from 0 to 1 per sample.
                const float step = 1.0f / (float)BypassCrossfade::rampSamples;
                gain = stretch.target > gain ? std::min (stretch.target, gain + step)
                                             : std::max (stretch.target, gain - step);
                samplesBypassed += gain == 1.0f ? 1 : 0;
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float delayed = dry (ch, n + i - c.latencySamples);
                    ASSERT_NEAR (block.getSample (ch, i), delayed + processedOffset * (1.0f - gain),
                                 2.0e-5f)
                        << "channel " << ch << ", sample " << n + i << ", gain " << gain;
                }
            }
        }
    }
    EXPECT_GE (samplesBypassed, 300);
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndLatencies, DryPathAlignment,
    ::testing::Values (AlignmentCase{"At44100", 44100.0, 128, 64},
                       AlignmentCase{"At48000", 48000.0, 300, 512},
                       AlignmentCase{"At96000", 96000.0, 1000, 480},
                       AlignmentCase{"BlocksOfOddSizes", 48000.0, 257, 100},
                       AlignmentCase{"WithoutLatency", 48000.0, 0, 256},
                       AlignmentCase{"LatencyAtTheDelaysCapacity", 48000.0,
                                     BypassCrossfade::minimumDelayCapacity, 512},
                       AlignmentCase{"LatencyBeyondTheDelaysCapacity", 96000.0, 200000, 4096}),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
