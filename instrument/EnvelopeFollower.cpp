/*
 * Smooths a signal sample by sample, rising and falling at separate speeds.
 */
#include "instrument/EnvelopeFollower.h"

#include <cmath>

namespace
{
// The factor that, applied once per sample, leaves 1 % after the given time: 50 ms at 48000 Hz is
// 2400 samples, so 0.01 to the power 1/2400, about 0.99808.
float coefficientFor (float milliseconds, float rate) noexcept
{
    return std::pow (0.01f, 1.0f / (milliseconds * rate * 0.001f));
}
} // namespace

void EnvelopeFollower::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto rate = (float)newSampleRate;
    attackCoefficient = coefficientFor (attackMs, rate);
    releaseCoefficient = coefficientFor (releaseMs, rate);
}

float EnvelopeFollower::follow (const float* samples, int numSamples) noexcept
{
    auto value = envelope;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto coefficient = value >= x ? releaseCoefficient : attackCoefficient;
        value = (value - x) * coefficient + x;
    }
    envelope = value;
    return value;
}
