#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace palvex
{
/** The bypass of an audio block: the block's dry signal goes through a delay of the
    processor's latency, so that it lines up with the processed signal, and the output fades
    linearly between the processed signal (gain 0) and the delayed dry one (gain 1) over
    rampSamples samples, whatever the sample rate.

    prepare and setLatency run while no block does (the host's callback lock keeps them
    apart); setTarget runs on any thread; pushDry, apply and reset on the audio thread, where
    nothing allocates.
*/
class BypassCrossfade
{
  public:
    static constexpr int rampSamples = 250;
    /** The largest latency the delay holds before it has to grow. */
    static constexpr int minimumDelayCapacity = 192000;

    BypassCrossfade();

    /** Sizes the delay for numChannels, the latency and blocks of up to maxBlockSize, and
        clears it; the delay becomes latencySamples (0 when negative). */
    void prepare (double sampleRate, int maxBlockSize, int numChannels, int latencySamples);

    /** A new latency: the delay is sized for it again, which clears it, and the delay
        becomes it. */
    void setLatency (int latencySamples);

    /** The gain to fade to, taken at the start of the next apply. */
    void setTarget (float gain) noexcept;

    /** The block's dry signal, before it is processed. Channels beyond those prepared are
        not delayed. */
    void pushDry (const juce::AudioBuffer<float>& block, int numChannels) noexcept;

    /** Fades the processed block towards the delayed dry signal pushed for it. */
    void apply (juce::AudioBuffer<float>& block, int numChannels) noexcept;

    /** Clears the delay. */
    void reset() noexcept;

  private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
    std::atomic<float> target{0.0f};
    std::atomic<bool> targetPending{false};
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelay{
        minimumDelayCapacity};
    int preparedChannels = 0; // the delay line has no others
    int preparedBlockSize = 0;

    void resizeDelay (int latencySamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassCrossfade)
};
} // namespace palvex
