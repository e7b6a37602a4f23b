/*
 * Compares two AVX routines with plain scalar arithmetic, sixteen samples at a time. The first
 * test feeds random samples and fractions through evaluateCubicSixteen and expects exactly what
 * portableCubic gives. The second gives fillSteadyTaps a start and a step and recomputes each
 * frame and fraction in a scalar loop. Both skip unless the kernels are built and the processor
 * has AVX.
 */
#include "engine/AvxKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

using sampler2::AvxKernels;

namespace
{
bool processorHasAvx()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Asked at run time because a build that contains AVX code can still run on a processor
    // without it, where the first such instruction would end the process.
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
    // The order of operations is part of the expectation, as results are compared without a
    // tolerance. With frames 0, 1, 0, 0 and f = 0.5: a = 1, b = 0, e = 3, so (1.5 - 5) * 0.5 * 0.5
    // * 0.5 + 1 = 0.5625.
    return ((e * f - (2.0f * a + b + e)) * f + b) * 0.5f * f + y1;
}

struct TapPattern
{
    std::string name;
    std::array<int, 16> frames;
};

std::array<int, 16> framesFrom (int first, int step)
{
    std::array<int, 16> frames{};
    for (int k = 0; k < 16; ++k)
        frames[(size_t)k] = first + k * step;
    return frames;
}
} // namespace

// Each output sample must come from its own four frames: a wrong lane in the transposition
// mixes neighbours of other samples in.
TEST (AvxKernels, CubicGivesThePortableKernelsSamplesToTheBit)
{
    if (! AvxKernels::isBuilt || ! processorHasAvx())
        GTEST_SKIP() << "the processor has no AVX";

    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f), fraction (0.0f, 1.0f);
    std::vector<float> source (80);
    for (auto& s : source)
        s = level (random);

    std::vector<TapPattern> patterns{{"ratio one", framesFrom (1, 1)},
                                     {"ratio two", framesFrom (3, 2)},
                                     {"reverse", framesFrom (60, -3)},
                                     {"held", framesFrom (40, 0)}};
    TapPattern scattered{"scattered", {}};
    for (auto& x : scattered.frames)
        x = std::uniform_int_distribution<int> (1, 76) (random);
    // Frames 1 to 76 keep the reads x - 1 to x + 2 within 0 to 78, inside the 80 source samples.
    patterns.push_back (scattered);

    for (const auto& pattern : patterns)
        for (const bool whole : {false, true})
        {
            std::array<float, 16> fractions{};
            for (auto& f : fractions)
                f = whole ? 0.0f : fraction (random);
            std::array<float, 16> out{};
            AvxKernels::evaluateCubicSixteen (source.data(), pattern.frames.data(),
                                              fractions.data(), out.data());
            for (size_t k = 0; k < 16; ++k)
            {
                const auto expected =
                    portableCubic (source.data(), pattern.frames[k], fractions[k]);
                EXPECT_EQ (out[k], expected) << pattern.name << ", sample " << k;
                if (whole)
                {
                    // At fraction 0 the polynomial vanishes and the source sample must come
                    // through unchanged.
                    EXPECT_EQ (out[k], source[(size_t)pattern.frames[k]]) << pattern.name;
                }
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
            // Positions past the last sample repeat it: with j = 120 and last = 127, samples 7 to
            // 15 all sit at 10 + 127 * 0.5 = 73.5, frame 73 and fraction 0.5.
            const auto p = c.start + std::min (c.j + k, c.last) * c.step;
            const auto i = (int)p;
            EXPECT_EQ (frames[k], i + c.offset) << c.name << ", sample " << k;
            // The whole part is taken off in double before narrowing; near 86400000 a float holds
            // only multiples of 8, so the fraction would be lost.
            EXPECT_EQ (fractions[k], (float)(p - i)) << c.name << ", sample " << k;
        }
    }
}
