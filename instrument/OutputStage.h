#pragma once

#include "framework/core/Parameter.h"
#include "instrument/EnvelopeFollower.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** What follows the sampler in every block: stereo width (mid and side, the side scaled by
    half the width), the two level followers that the page's meters read, and the output gain
    ramped linearly across the block. Audio thread once prepared; allocates and locks
    nothing. */
class OutputStage
{
  public:
    /** While no block runs: the followers' coefficients for the rate; their envelopes stay. */
    void prepare (double sampleRate) noexcept;

    /** Audio thread: width (two channels or more), followers, gain, over the whole buffer.
        width and gain are read per sample through their block smoothing, and must have
        started the block. */
    void process (juce::AudioBuffer<float>& buffer, palvex::Parameter& width,
                  palvex::Parameter& gain);

    /** Any thread: the followers' envelopes after the last block, left then right. */
    std::array<float, 2> getOutputEnvelope() const noexcept
    {
        return {outputEnvelope[0].load(), outputEnvelope[1].load()};
    }

    EnvelopeFollower leftFollower;
    EnvelopeFollower rightFollower;

  private:
    static void applyWidth (juce::AudioBuffer<float>& buffer, palvex::Parameter& width);
    static void applyGain (juce::AudioBuffer<float>& buffer, palvex::Parameter& gain);

    std::atomic<float> outputEnvelope[2]{0.0f, 0.0f}; // left, right
};
