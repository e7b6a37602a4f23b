#include "engine/players/AvxKernels.h"

#include <type_traits>

// Built with AVX enabled (see the build), which every instruction of this file may then use:
// it holds no code that other files share (the linker could hand them this file's copy on a
// processor without AVX), only builtins, and the processor is checked before calling it.

namespace sampler2
{
#if defined(__x86_64__) || defined(_M_X64)
#if ! defined(__AVX__)
#error "this file must be built with AVX enabled"
#endif
namespace
{
typedef float Float4 __attribute__ ((vector_size (4 * sizeof (float))));
typedef float Float8 __attribute__ ((vector_size (8 * sizeof (float))));
typedef int Int4 __attribute__ ((vector_size (4 * sizeof (int))));
typedef int Int8 __attribute__ ((vector_size (8 * sizeof (int))));
typedef double Double4 __attribute__ ((vector_size (4 * sizeof (double))));

Float4 loadFour (const float* source) noexcept
{
    Float4 v;
    __builtin_memcpy (&v, source, sizeof (v));
    return v;
}

/** Eight output samples: each one's four neighbours are loaded as they lie in the source,
    samples k and k + 4 side by side in one vector's halves, then transposed within the
    halves so that the i-th vector holds every sample's i-th neighbour in order. */
__attribute__ ((always_inline)) inline Float8 evaluateEight (const float* y, const int* frames,
                                                             Float8 f) noexcept
{
    const auto samplesAndFourOn = [y, frames] (int k)
    {
        return __builtin_shufflevector (loadFour (y + frames[k] - 1),
                                        loadFour (y + frames[k + 4] - 1), 0, 1, 2, 3, 4, 5, 6, 7);
    };
    const auto r0 = samplesAndFourOn (0), r1 = samplesAndFourOn (1);
    const auto r2 = samplesAndFourOn (2), r3 = samplesAndFourOn (3);
    const auto lowPairs = __builtin_shufflevector (r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto lowPairsToo = __builtin_shufflevector (r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto highPairs = __builtin_shufflevector (r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const auto highPairsToo = __builtin_shufflevector (r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 y0 = __builtin_shufflevector (lowPairs, lowPairsToo, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 y1 = __builtin_shufflevector (lowPairs, lowPairsToo, 2, 3, 10, 11, 6, 7, 14, 15);
    const Float8 y2 = __builtin_shufflevector (highPairs, highPairsToo, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 y3 = __builtin_shufflevector (highPairs, highPairsToo, 2, 3, 10, 11, 6, 7, 14, 15);
    const auto a = y1 - y2;
    const auto b = y2 - y0;
    const auto e = 3.0f * a + (y3 - y0);
    return ((e * f - (2.0f * a + b + e)) * f + b) * 0.5f * f + y1;
}

/** The whole frames (plus offset) of four positions, and their fractions past them. */
void splitPositions (Double4 p, int offset, int* frames, Float4& fractions) noexcept
{
    const auto whole = __builtin_convertvector(p, Int4); // positions are never negative
    fractions = __builtin_convertvector(p - __builtin_convertvector(whole, Double4), Float4);
    const Int4 placed = whole + offset;
    __builtin_memcpy (frames, &placed, sizeof (placed));
}
} // namespace

void AvxKernels::fillSteadyTaps (double start, double step, int j, int last, int offset,
                                 int* frames, float* fractions) noexcept
{
    // Sample numbers are whole doubles, exactly what converting each int would give.
    const auto first = (double)j, lastSample = (double)last;
    auto samples = Double4{first, first + 1.0, first + 2.0, first + 3.0};
    for (int k = 0; k < 16; k += 4, samples += 4.0)
    {
        const auto held = samples > lastSample ? lastSample : samples;
        Float4 parts;
        splitPositions (start + held * step, offset, frames + k, parts);
        __builtin_memcpy (fractions + k, &parts, sizeof (parts));
    }
}

void AvxKernels::interpolateCubicSteady (const float* const* sources, float* const* destinations,
                                         int numChannels, int numSamples, double start, double step,
                                         int offset) noexcept
{
    const auto lastSample = (double)(numSamples - 1);
    auto samples = Double4{0.0, 1.0, 2.0, 3.0};
    for (int j = 0; j < numSamples; j += 8, samples += 8.0)
    {
        // Samples past the last repeat it; their results are not kept.
        const auto low = samples > lastSample ? lastSample : samples;
        const auto high = samples + 4.0 > lastSample ? lastSample : samples + 4.0;
        int frames[8];
        Float4 lowParts, highParts;
        splitPositions (start + low * step, offset, frames, lowParts);
        splitPositions (start + high * step, offset, frames + 4, highParts);
        const Float8 fractions =
            __builtin_shufflevector (lowParts, highParts, 0, 1, 2, 3, 4, 5, 6, 7);
        if (numSamples - j >= 8)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto result = evaluateEight (sources[c], frames, fractions);
                __builtin_memcpy (destinations[c] + j, &result, sizeof (result));
            }
            continue;
        }
        // The last group's samples past the end are masked off, not stored.
        const Float8 lanes{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
        const auto kept = (Int8)(lanes < (float)(numSamples - j));
        for (int c = 0; c < numChannels; ++c)
            __builtin_ia32_maskstoreps256 ((Float8*)(destinations[c] + j), kept,
                                           evaluateEight (sources[c], frames, fractions));
    }
}

void AvxKernels::mixEights (float* destination, const float* source, const float* levels,
                            int numSamples, float gain) noexcept
{
    const auto mix = [&] (auto withLevels)
    {
        for (int j = 0; j < numSamples; j += 8)
        {
            Float8 d, s;
            __builtin_memcpy (&d, destination + j, sizeof (d));
            __builtin_memcpy (&s, source + j, sizeof (s));
            if constexpr (decltype (withLevels)::value)
            {
                Float8 l;
                __builtin_memcpy (&l, levels + j, sizeof (l));
                s *= l;
            }
            d += s * gain;
            __builtin_memcpy (destination + j, &d, sizeof (d));
        }
    };
    levels != nullptr ? mix (std::true_type{}) : mix (std::false_type{});
}

#else
void AvxKernels::interpolateCubicSteady (const float* const*, float* const*, int, int, double,
                                         double, int) noexcept
{
}

void AvxKernels::fillSteadyTaps (double, double, int, int, int, int*, float*) noexcept {}

void AvxKernels::mixEights (float*, const float*, const float*, int, float) noexcept {}
#endif
} // namespace sampler2
