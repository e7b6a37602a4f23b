/*
 * Builds two JUCE parameter ranges, one in powers of two and one exponential, each from three
 * lambdas: normalised to value, value to normalised, and snapping. The lambdas capture what they
 * need by value, so they outlive the call that made them. Values pass through limitValue, which
 * keeps NaN and out-of-range input from reaching the host or a logarithm.
 */
#include "framework/core/ValueRanges.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace palvex
{
namespace
{
// Rounds on the logarithmic scale: 2.8 gives 1 and 3 gives 2, as the border lies near 2.83. The
// value must be positive.
int nearestExponent (float value) noexcept { return (int)std::floor (std::log2 (value) + 0.5f); }
} // namespace

float fastLn (float x) noexcept
{
    // Needs a positive, finite x. The bits read as an integer and scaled by 2^-23 give the biased
    // exponent plus a linear mantissa part; the terms with mantissa, held in 0.5..1, correct the
    // curve. For 1.0 the scaled bits are 127 and the sum comes to about 0.
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto mantissa = std::bit_cast<float> ((bits & 0x007FFFFFu) | 0x3f000000u);
    const auto log2 = (float)bits * 1.1920928955078125e-7f - 124.22551499f -
                      1.498030302f * mantissa - 1.72587999f / (0.3520887068f + mantissa);
    return log2 * 0.69314718f;
}

juce::NormalisableRange<float> getTempoSyncRange (int minExponent, int maxExponent, bool inverse)
{
    const auto start = (float)std::ldexp (1.0, minExponent);
    const auto end = (float)std::ldexp (1.0, maxExponent);
    const auto span = (float)(maxExponent - minExponent);

    auto from0To1 = [=] (float rangeStart, float rangeEnd, float x)
    {
        // With exponents -4..2, x = 0.25 gives 2^-2.5, about 0.177, or 2^0.5 when inverse. The
        // result is left unsnapped.
        const auto p = inverse ? 1.0f - x : x;
        const auto exponent = (float)minExponent + span * p;
        return limitValue (rangeStart, rangeEnd, (float)std::exp2 ((double)exponent));
    };

    auto to0To1 = [=] (float rangeStart, float rangeEnd, float x)
    {
        const auto exponent = juce::jlimit (minExponent, maxExponent,
                                            nearestExponent (limitValue (rangeStart, rangeEnd, x)));
        // With exponents -4..2, a value of 0.5 has exponent -1, so p is 3 / 6 = 0.5. Equal
        // exponents would divide by zero.
        const auto p = (float)(exponent - minExponent) / span;
        return inverse ? 1.0f - p : p;
    };

    // Clamping first gives the same power of two (the bounds are powers of two) and keeps
    // zero, negative and infinite values away from the logarithm.
    auto snap = [] (float rangeStart, float rangeEnd, float x)
    {
        const auto exponent = nearestExponent (limitValue (rangeStart, rangeEnd, x));
        return limitValue (rangeStart, rangeEnd, (float)std::ldexp (1.0, exponent));
    };

    return {start, end, std::move (from0To1), std::move (to0To1), std::move (snap)};
}

juce::NormalisableRange<float> getNormalisableRangeExp (float min, float max, float step)
{
    const auto logMin = std::log (min);
    const auto logSpan = std::log (max) - logMin;

    auto from0To1 = [=] (float rangeStart, float rangeEnd, float x)
    {
        // From 20 to 20000, x = 0.5 gives about 632, the geometric mean. The outer limit catches
        // rounding in exp that would pass an end.
        return limitValue (rangeStart, rangeEnd,
                           std::exp (logMin + limitValue (0.0f, 1.0f, x) * logSpan));
    };

    auto to0To1 = [=] (float rangeStart, float rangeEnd, float x)
    {
        // The approximate logarithm can land slightly outside the span at either end, so p is held
        // within 0..1.
        const auto p =
            std::min ((fastLn (limitValue (rangeStart, rangeEnd, x)) - logMin) / logSpan, 1.0f);
        return p < 0.0f ? 0.0f : p;
    };

    // A step that does not divide the span would snap past the end (20..100 in steps of 30
    // reaches 110), so the snapped value is kept inside the range.
    auto snap = [=] (float rangeStart, float rangeEnd, float x)
    {
        if (step == 0.0f)
            return limitValue (rangeStart, rangeEnd, x);
        // Steps count from rangeStart: in 20..100 with step 30, 60 becomes 50, and 96 becomes 110,
        // then 100.
        return limitValue (rangeStart, rangeEnd,
                           rangeStart + step * std::floor ((x - rangeStart) / step + 0.5f));
    };

    return {min, max, std::move (from0To1), std::move (to0To1), std::move (snap)};
}
} // namespace palvex
