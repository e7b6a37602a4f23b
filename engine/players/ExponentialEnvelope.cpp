/*
 * Runs an envelope as a recursion, output = output * coefficient + base, with one such pair for
 * each moving stage. setParameters derives the pairs from times and levels, and step applies the
 * pair of the current stage and moves on when its limit is crossed. Both work on the same state
 * and output, so setParameters also depends on where the envelope stands.
 */
#include "engine/players/ExponentialEnvelope.h"

#include <algorithm>
#include <cmath>

namespace sampler2
{
namespace
{
// Times from a mapping are used within these bounds; the stored ones stay as they were read.
constexpr float maxSeconds = 3600.0f;

float usableSeconds (float seconds) noexcept
{
    return seconds > 0.0f ? std::min (seconds, maxSeconds) : 0.0f; // NaN is not above 0
}

float usableLevel (float level) noexcept
{
    // Full level for NaN, which std::clamp would pass on into every later output.
    return std::isnan (level) ? 1.0f : std::clamp (level, 0.0f, 1.0f);
}

// Chosen so that coefficient^rate = targetRatio / (1 + targetRatio): a rise from 0 aimed at 1 +
// targetRatio meets 1 after rate steps. With ratio 0.001 and rate 100 it is about 0.933. A rate of
// 0 gives 0, which also avoids the division.
double coefficient (double rate, double targetRatio) noexcept
{
    return rate <= 0.0 ? 0.0 : std::exp (-std::log ((1.0 + targetRatio) / targetRatio) / rate);
}
} // namespace

void ExponentialEnvelope::setParameters (const ADSRParams& newParameters,
                                         double sampleRate) noexcept
{
    parameters = newParameters;
    const ADSRParams usable{usableSeconds (parameters.attack), usableSeconds (parameters.decay),
                            usableLevel (parameters.sustain), usableSeconds (parameters.release)};
    // Rates count steps, not samples: at 100 steps a second, 0.5 s is a rate of 50.
    const auto stepsPerSecond = sampleRate / stepSamples;
    attackRate = stepsPerSecond * usable.attack;
    decayRate = stepsPerSecond * usable.decay;
    releaseRate = stepsPerSecond * usable.release;

    sustainLevel = usable.sustain;
    // step leaves a sustained output alone, so a new level would go unnoticed. This must precede
    // the choice of decayBase, which depends on the state.
    if (state == EnvelopeState::sustain)
        state = EnvelopeState::decay;

    // The floor keeps an attack of 0 from dividing by zero in coefficient.
    targetRatioA = std::max (1e-9, (double)(usable.attack * 0.1f));
    targetRatioDR = (double)0.001f;

    attackCoef = coefficient (attackRate, targetRatioA);
    decayCoef = coefficient (decayRate, targetRatioDR);
    releaseCoef = coefficient (releaseRate, targetRatioDR);

    attackBase = state == EnvelopeState::attack ? (1.0 - output) * (1.0 - attackCoef)
                                                : (1.0 + targetRatioA) * (1.0 - attackCoef);
    decayBase = state == EnvelopeState::decay ? (sustainLevel - output) * (1.0 - decayCoef)
                                              : (sustainLevel - targetRatioDR) * (1.0 - decayCoef);
    releaseBase = state == EnvelopeState::release ? -output * (1.0 - releaseCoef)
                                                  : -targetRatioDR * (1.0 - releaseCoef);
}

void ExponentialEnvelope::step() noexcept
{
    switch (state)
    {
    case EnvelopeState::attack:
        output = output * attackCoef + attackBase;
        if (output >= 1.0)
        {
            output = 1.0;
            state = EnvelopeState::decay;
        }
        break;
    case EnvelopeState::decay:
        output = output * decayCoef + decayBase;
        if (output <= sustainLevel)
        {
            output = sustainLevel;
            // A sustain level of practically 0 ends the envelope here, without waiting for a
            // release.
            state = std::abs (sustainLevel) < 1e-5 ? EnvelopeState::idle : EnvelopeState::sustain;
        }
        break;
    case EnvelopeState::release:
        output = output * releaseCoef + releaseBase;
        if (output <= 0.0)
            stop();
        break;
    case EnvelopeState::idle:
    case EnvelopeState::sustain:
        break;
    }
}
} // namespace sampler2
