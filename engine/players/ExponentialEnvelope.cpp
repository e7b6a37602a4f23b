#include "engine/players/ExponentialEnvelope.h"

#include <algorithm>
#include <cmath>

namespace sampler2
{
namespace
{
double coefficient (double rate, double targetRatio) noexcept
{
    return rate <= 0.0 ? 0.0 : std::exp (-std::log ((1.0 + targetRatio) / targetRatio) / rate);
}
} // namespace

void ExponentialEnvelope::setParameters (const ADSRParams& newParameters,
                                         double sampleRate) noexcept
{
    parameters = newParameters;
    const auto stepsPerSecond = sampleRate / stepSamples;
    attackRate = stepsPerSecond * parameters.attack;
    decayRate = stepsPerSecond * parameters.decay;
    releaseRate = stepsPerSecond * parameters.release;

    sustainLevel = parameters.sustain;
    if (state == EnvelopeState::sustain)
        state = EnvelopeState::decay;

    targetRatioA = std::max (1e-9, (double)(parameters.attack * 0.1f));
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
