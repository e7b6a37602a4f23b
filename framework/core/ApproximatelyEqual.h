#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace palvex
{
/** Whether two floats differ by no more than the smallest normal float, or by no more than
    float epsilon relative to the larger magnitude; infinities and NaN compare exactly.

    juce::SmoothedValue::setTargetValue compares exactly, and JUCE 7's approximatelyEqual
    scales by the signed maximum, so the smoothing uses this one before setting a target. */
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <=
               std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace palvex
