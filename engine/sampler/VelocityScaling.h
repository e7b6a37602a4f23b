#pragma once

#include "engine/players/RetunedMPENote.h"
#include "engine/model/SegmentCurve.h"

namespace sampler2
{
/** A note's velocities through the sampler's curve and then the mapping's. */
struct VelocityScaling
{
    /** The note with its final velocities, the intermediate ones in the pre-sampler fields and
        the received ones in the initial fields; retune stays 0. A curve without segments maps
        everything to 1. Allocates nothing: it runs at note start on the audio thread. */
    static RetunedMPENote scaleNoteVelocity (const juce::MPENote& note,
                                             const SegmentCurve& samplerCurve,
                                             const SegmentCurve& mappingCurve) noexcept;

    /** One 14-bit velocity through one curve, rounded to the nearest value, halves to even. */
    static juce::MPEValue applyCurve (const SegmentCurve& curve, juce::MPEValue velocity) noexcept;
};
} // namespace sampler2
