/*
 * Remaps a note's on and off velocities on the 14-bit scale through two curves in series, the
 * first result feeding the second. Each pass normalises to 0 to 1, looks up the curve, clamps and
 * rounds back to an integer, so the second curve sees an already quantised value.
 */
#include "engine/sampler/VelocityScaling.h"

#include <algorithm>
#include <cmath>

namespace sampler2
{
namespace
{
constexpr float maxVelocity = 16383.0f;

// Not std::lrint: that follows the floating-point environment, which a host may change.
int roundHalfToEven (float value) noexcept
{
    const auto lower = std::floor (value);
    const auto fraction = value - lower;
    auto result = (int)lower;
    // Parity matters only on an exact tie: 8191.5 has the odd floor 8191 and becomes 8192, while
    // 2.5 stays at 2.
    if (fraction > 0.5f || (fraction == 0.5f && (result % 2) != 0))
        ++result;
    return result;
}
} // namespace

juce::MPEValue VelocityScaling::applyCurve (const SegmentCurve& curve,
                                            juce::MPEValue velocity) noexcept
{
    // getValue gives 1 where no segment holds x, so an empty curve maps everything to 1.
    const auto y = curve.getValue ((float)velocity.as14BitInt() / maxVelocity);
    // Clamped before scaling, so a curve that overshoots to 1.2 gives 16383 rather than a value
    // beyond 14 bits.
    return juce::MPEValue::from14BitInt (
        roundHalfToEven (std::clamp (y, 0.0f, 1.0f) * maxVelocity));
}

RetunedMPENote VelocityScaling::scaleNoteVelocity (const juce::MPENote& note,
                                                   const SegmentCurve& samplerCurve,
                                                   const SegmentCurve& mappingCurve) noexcept
{
    RetunedMPENote result (note);
    result.initialNoteOnVelocity = note.noteOnVelocity;
    result.initialNoteOffVelocity = note.noteOffVelocity;
    result.preSamplerNoteOnVelocity = applyCurve (samplerCurve, note.noteOnVelocity);
    result.preSamplerNoteOffVelocity = applyCurve (samplerCurve, note.noteOffVelocity);
    result.noteOnVelocity = applyCurve (mappingCurve, result.preSamplerNoteOnVelocity);
    result.noteOffVelocity = applyCurve (mappingCurve, result.preSamplerNoteOffVelocity);
    return result;
}
} // namespace sampler2
