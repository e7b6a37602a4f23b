#include "engine/players/AvxKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using sampler2::AvxKernels;

namespace
{
bool processorHasAvx()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports ("avx") != 0;
#else
    return false;
#endif
}

/** Catmull-Rom through y[x - 1 .. x + 2], in the renderer's portable float arithmetic. */
float portableCubic (const float* y, int x, float f)
{
    const auto y0 = y[x - 1], y1 = y[x], y2 = y[x + 1], y3 = y[x + 2];
    const auto a = y1 - y2;
    const auto b = y2 - y0;
    const auto e = 3.0f * a + (y3 - y0);
    return ((e * f - (2.0f * a + b + e)) * f + b) * 0.5f * f + y1;
}

/** The steady interpolation as the portable code does it: position, whole frame plus
    offset, fraction, then the cubic kernel. */
float portableSteady (const float* y, double start, double step, int j, int offset)
{
    const auto p = start + j * step;
    const auto i = (int)p;
    return portableCubic (y, i + offset, (float)(p - i));
}
} // namespace

// Each output sample must come from its own four frames and position: a wrong lane in the
// transposition mixes neighbours of other samples in, and the last group's samples past the
// end must not be written.
TEST (AvxKernels, CubicSteadyGivesThePortableSamplesToTheBit)
{
    if (! AvxKernels::isBuilt || ! processorHasAvx())
        GTEST_SKIP() << "the processor has no AVX";

    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    constexpr int sourceFrames = 600;
    std::vector<std::vector<float>> sources (3, std::vector<float> (sourceFrames));
    for (auto& channel : sources)
        for (auto& s : channel)
            s = level (random);
    const float* sourcePointers[]{sources[0].data(), sources[1].data(), sources[2].data()};

    struct Case
    {
        const char* name;
        double start, step;
        int offset, numSamples, numChannels;
    };
    // Ratios above, at and below one, reverse, a held position, lengths that end inside a
    // group, one to three channels, a position far into a long sound.
    for (const auto& c :
         {Case{"up a fifth", 1000.25, 1.4983070768766815, -998, 128, 2},
          Case{"ratio one", 10.0, 1.0, -9, 64, 1}, Case{"down an octave", 20.75, 0.5, -19, 61, 3},
          Case{"reverse", 5000.75, -2.5, -4680, 100, 2}, Case{"held", 300.5, 0.0, -100, 9, 2},
          Case{"one sample", 7.125, 1.25, -5, 1, 2},
          Case{"far in", 86400000.125, 1.0594630943592953, -86399990, 127, 2}})
    {
        constexpr float untouched = 12345.0f;
        std::vector<std::vector<float>> out (3, std::vector<float> (136, untouched));
        float* outPointers[]{out[0].data(), out[1].data(), out[2].data()};
        AvxKernels::interpolateCubicSteady (sourcePointers, outPointers, c.numChannels,
                                            c.numSamples, c.start, c.step, c.offset);
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 136; ++j)
            {
                const auto written = ch < c.numChannels && j < c.numSamples;
                const auto expected =
                    written ? portableSteady (sourcePointers[ch], c.start, c.step, j, c.offset)
                            : untouched;
                EXPECT_EQ (out[(size_t)ch][(size_t)j], expected)
                    << c.name << ", channel " << ch << ", sample " << j;
            }
    }
}

TEST (AvxKernels, MixGivesThePortableSumsToTheBit)
{
    if (! AvxKernels::isBuilt || ! processorHasAvx())
        GTEST_SKIP() << "the processor has no AVX";

    std::mt19937 random (11);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    std::vector<float> source (64), levels (64), before (64);
    for (auto* v : {&source, &levels, &before})
        for (auto& s : *v)
            s = level (random);
    constexpr auto gain = 0.7071f;
    for (const bool withLevels : {false, true})
    {
        auto destination = before;
        AvxKernels::mixEights (destination.data(), source.data(),
                               withLevels ? levels.data() : nullptr, 64, gain);
        for (size_t j = 0; j < 64; ++j)
        {
            const auto shaped = withLevels ? source[j] * levels[j] : source[j];
            EXPECT_EQ (destination[j], before[j] + shaped * gain) << "sample " << j;
        }
    }
}

TEST (AvxKernels, FillTheSameTapsAsThePortableLoop)
{
    if (! AvxKernels::isBuilt || ! processorHasAvx())
        GTEST_SKIP() << "the processor has no AVX";

    struct Case
    {
        const char* name;
        double start, step;
        int j, last, offset;
    };
    // Fractional steps both ways, the group running past the last sample, a position far
    // into a long sound.
    for (const auto& c : {Case{"forward", 1000.25, 1.0594630943592953, 0, 127, -990},
                          Case{"reverse", 5000.75, -2.5, 16, 127, -4000},
                          Case{"past the last", 10.0, 0.5, 120, 127, 0},
                          Case{"far in", 86400000.125, 1.4983070768766815, 48, 63, -86399990}})
    {
        int frames[16];
        float fractions[16];
        AvxKernels::fillSteadyTaps (c.start, c.step, c.j, c.last, c.offset, frames, fractions);
        for (int k = 0; k < 16; ++k)
        {
            const auto p = c.start + std::min (c.j + k, c.last) * c.step;
            const auto i = (int)p;
            EXPECT_EQ (frames[k], i + c.offset) << c.name << ", sample " << k;
            EXPECT_EQ (fractions[k], (float)(p - i)) << c.name << ", sample " << k;
        }
    }
}
