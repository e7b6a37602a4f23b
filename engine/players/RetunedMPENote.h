#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sampler2
{
/** A note as the engine plays it: the MPE note with its velocities after both velocity
    curves, plus the velocities after the sampler's curve alone and as they arrived (for the
    page's voice view), and the tuning's retuning. A plain value passed by copy. */
struct RetunedMPENote : juce::MPENote
{
    RetunedMPENote() noexcept = default;
    explicit RetunedMPENote (const juce::MPENote& note) noexcept : juce::MPENote (note) {}

    juce::MPEValue preSamplerNoteOnVelocity;
    juce::MPEValue preSamplerNoteOffVelocity;
    juce::MPEValue initialNoteOnVelocity;
    juce::MPEValue initialNoteOffVelocity;
    float retune = 0.0f; // semitones
};
} // namespace sampler2
