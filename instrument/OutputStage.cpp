/*
 * Processes each block in place: width first, then the followers, then the gain. The followers
 * therefore measure the signal after the width and before the output gain. Their envelopes are
 * published through atomics, so a reader on another thread never touches the followers themselves.
 */
#include "instrument/OutputStage.h"

void OutputStage::prepare (double sampleRate) noexcept
{
    leftFollower.prepare (sampleRate);
    rightFollower.prepare (sampleRate);
}

void OutputStage::process (juce::AudioBuffer<float>& buffer, palvex::Parameter& width,
                           palvex::Parameter& gain)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numChannels >= 2 && numSamples >= 1)
        applyWidth (buffer, width);

    if (numChannels >= 1)
    {
        // The followers track the signed signal; a mono buffer feeds both.
        leftFollower.follow (buffer.getReadPointer (0), numSamples);
        rightFollower.follow (buffer.getReadPointer (numChannels >= 2 ? 1 : 0), numSamples);
    }
    outputEnvelope[0].store (leftFollower.envelope);
    outputEnvelope[1].store (rightFollower.envelope);

    // The gain leaves silence as it is, so a buffer known to be cleared is skipped.
    if (numChannels >= 1 && numSamples >= 1 && ! buffer.hasBeenCleared())
        applyGain (buffer, gain);
}

void OutputStage::applyWidth (juce::AudioBuffer<float>& buffer, palvex::Parameter& width)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // With left 1 and right 0, a width of 1 gives them back unchanged, 0 gives 0.5 in both,
        // and 2 gives 1.5 and -0.5.
        const auto w = width.getSmoothedValue (i) * 0.5f;
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (right[i] - left[i]) * w;
        left[i] = mid - side;
        right[i] = mid + side;
    }
}

void OutputStage::applyGain (juce::AudioBuffer<float>& buffer, palvex::Parameter& gain)
{
    // The ramp stops one step short of the last sample's value; the next block starts there.
    const auto numSamples = buffer.getNumSamples();
    const auto g0 = gain.getSmoothedValue (0);
    const auto g1 = gain.getSmoothedValue (numSamples - 1);
    // From 0 to 1 over 4 samples the step is 0.25 and the gains are 0, 0.25, 0.5 and 0.75. process
    // ensures at least one sample, which this division needs.
    const auto step = (g1 - g0) / (float)numSamples;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= g0 + (float)i * step;
    }
}
