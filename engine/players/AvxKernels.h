#pragma once

namespace sampler2
{
/** The players' inner loops with 256-bit vectors (AVX), for processors that have them. Each
    does the portable code's arithmetic in the same order and without fused multiply-adds, so
    both give the same results to the bit. Call them only where isBuilt is true and the
    processor has AVX. */
class AvxKernels
{
  public:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr bool isBuilt = true;
#else
    static constexpr bool isBuilt = false;
#endif

    /** Catmull-Rom interpolation of numSamples output samples of each channel, where the
        read position moves from start by step every sample: sample j reads the four frames
        around (int) (start + j * step) + offset of its channel's source, at the position's
        fraction past the second. */
    static void interpolateCubicSteady (const float* const* sources, float* const* destinations,
                                        int numChannels, int numSamples, double start, double step,
                                        int offset) noexcept;

    /** The taps of sixteen output samples from sample j on, where the read position moves
        from start by step every sample: each sample's whole frame plus offset and its
        fraction past it. Samples past last repeat that one. */
    static void fillSteadyTaps (double start, double step, int j, int last, int offset, int* frames,
                                float* fractions) noexcept;

    /** destination[j] += source[j] * levels[j] * gain for numSamples samples, a multiple of
        eight; without levels, destination[j] += source[j] * gain. */
    static void mixEights (float* destination, const float* source, const float* levels,
                           int numSamples, float gain) noexcept;
};
} // namespace sampler2
