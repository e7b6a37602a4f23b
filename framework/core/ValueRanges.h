#pragma once

#include <juce_core/juce_core.h>

namespace palvex
{
/** Note lengths from 2^minExponent to 2^maxExponent bars. The normalised value moves in one
    step per power of two; values between powers of two snap to the nearest one. With inverse
    set the direction is reversed (rates rather than durations). Needs minExponent <
    maxExponent. */
juce::NormalisableRange<float> getTempoSyncRange (int minExponent, int maxExponent, bool inverse);

/** An exponential range from min to max, snapped to multiples of step from min (0: continuous)
    and never past either end.
    The way back to 0..1 uses a fast logarithm, so it is not the exact inverse. Needs
    0 < min < max. */
juce::NormalisableRange<float> getNormalisableRangeExp (float min, float max, float step);

/** value limited to lower..upper, with NaN going to lower: no conversion hands NaN on, whether
    it came from a host or from a typed "nan". */
inline float limitValue (float lower, float upper, float value) noexcept
{
    if (! (value >= lower))
        return lower;
    return value > upper ? upper : value;
}

/** The natural logarithm by the fastapprox approximation (about 1e-4 absolute error). */
float fastLn (float x) noexcept;
} // namespace palvex
