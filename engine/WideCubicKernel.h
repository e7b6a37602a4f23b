#pragma once

namespace sampler2
{
/** Catmull-Rom interpolation of eight output samples at a time with 256-bit float vectors
    (AVX). The arithmetic is the portable kernel's, in the same order and without fused
    multiply-adds, so both give the same samples to the bit. */
class WideCubicKernel
{
  public:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr bool isBuilt = true;
#else
    static constexpr bool isBuilt = false;
#endif

    /** Interpolates sixteen output samples: the k-th from the four source frames
        y[frames[k] - 1 .. frames[k] + 2] at fractions[k] past the second. Call it only where
        isBuilt is true and the processor has AVX. */
    static void evaluateSixteen (const float* y, const int* frames, const float* fractions,
                                 float* out) noexcept;
};
} // namespace sampler2
