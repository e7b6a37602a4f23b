/*
 * Mixes each processed block with a delayed copy of its input, using one ramped gain for all
 * channels. pushDry must run before processing overwrites the input, and apply afterwards with the
 * same channel and sample counts, so that pushes and pops stay paired. setTarget reaches the audio
 * thread only through two atomics, which apply reads once per block.
 */
#include "framework/core/BypassCrossfade.h"

#include "framework/core/ApproximatelyEqual.h"

namespace palvex
{
BypassCrossfade::BypassCrossfade()
{
    gain.reset (rampSamples);
    gain.setCurrentAndTargetValue (0.0f);
}

void BypassCrossfade::prepare (double sampleRate, int maxBlockSize, int numChannels,
                               int latencySamples)
{
    preparedChannels = juce::jmax (0, numChannels);
    preparedBlockSize = juce::jmax (1, maxBlockSize);
    // Uses preparedBlockSize, so that is stored first.
    resizeDelay (latencySamples);
    if (preparedChannels > 0)
        dryDelay.prepare (
            {sampleRate, (juce::uint32)preparedBlockSize, (juce::uint32)preparedChannels});
}

void BypassCrossfade::setLatency (int latencySamples) { resizeDelay (latencySamples); }

void BypassCrossfade::resizeDelay (int latencySamples)
{
    // A whole block is pushed before any of it is popped: with room for the latency alone,
    // the block's last samples would overwrite the oldest ones before they are read.
    const int latency = juce::jmax (0, latencySamples);
    // With latency 100 and blocks of 512 the maximum is 192000 + 512 = 192512. It is set before
    // the delay, which JUCE limits to the maximum.
    dryDelay.setMaximumDelayInSamples (juce::jmax (minimumDelayCapacity, latency) +
                                       preparedBlockSize);
    dryDelay.setDelay ((float)latency);
}

void BypassCrossfade::setTarget (float newTarget) noexcept
{
    target.store (newTarget);
    // Raised after the value is stored, so an apply that sees the flag also sees this target or a
    // later one.
    targetPending.store (true);
}

void BypassCrossfade::pushDry (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    const int channels = juce::jmin (numChannels, block.getNumChannels(), preparedChannels);
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            dryDelay.pushSample (channel, samples[i]);
    }
}

void BypassCrossfade::apply (juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    if (targetPending.exchange (false))
        if (const float newTarget = target.load();
            ! approximatelyEqual (newTarget, gain.getTargetValue()))
            gain.setTargetValue (newTarget);

    // Runs at gain 0 too: every pushed sample is popped, so the dry path stays aligned.
    const int channels = juce::jmin (numChannels, block.getNumChannels(), preparedChannels);
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // Advances once per sample, not per channel: fading from 0 to 1 steps by 1/250, so the
        // 125th sample is half dry, half processed.
        const float g = gain.getNextValue();
        for (int channel = 0; channel < channels; ++channel)
        {
            const float dry = dryDelay.popSample (channel);
            auto* out = block.getWritePointer (channel, i);
            *out = dry * g + *out * (1.0f - g);
        }
    }
    block.setNotClear();
}

// The gain and a pending target are kept, so a fade under way continues.
void BypassCrossfade::reset() noexcept { dryDelay.reset(); }
} // namespace palvex
