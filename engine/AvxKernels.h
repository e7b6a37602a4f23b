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

    /** Catmull-Rom interpolation of sixteen output samples: the k-th from the four source
        frames y[frames[k] - 1 .. frames[k] + 2] at fractions[k] past the second. */
    static void evaluateCubicSixteen (const float* y, const int* frames, const float* fractions,
                                      float* out) noexcept;

    /** The taps of sixteen output samples from sample j on, where the read position moves
        from start by step every sample: each sample's whole frame plus offset and its
        fraction past it. Samples past last repeat that one. */
    static void fillSteadyTaps (double start, double step, int j, int last, int offset,
                                int* frames, float* fractions) noexcept;
};
} // namespace sampler2
