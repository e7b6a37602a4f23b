#pragma once

#include "engine/model/ADSRParams.h"

namespace sampler2
{
enum class EnvelopeState
{
    idle,
    attack,
    decay,
    sustain,
    release
};

/** The players' ADSR: each stage approaches a target just beyond its goal exponentially, so
    the attack is a rounded rise and decay and release are natural falls. It advances once
    per envelope step (stepSamples output samples); the player interpolates in between. */
struct ExponentialEnvelope
{
    static constexpr int stepSamples = 8;

    /** Stage lengths and coefficients for the given settings. A running stage changes course
        from where the output is now; a sustaining envelope decays again to a new level. */
    void setParameters (const ADSRParams& newParameters, double sampleRate) noexcept;

    /** One envelope step. */
    void step() noexcept;

    /** Idle at output 0. */
    void stop() noexcept
    {
        state = EnvelopeState::idle;
        output = 0.0;
    }

    EnvelopeState state = EnvelopeState::idle;
    double output = 0.0;
    double attackRate = 0.0, decayRate = 0.0, releaseRate = 0.0; // in envelope steps
    double attackCoef = 0.0, decayCoef = 0.0, releaseCoef = 0.0;
    double sustainLevel = 1.0;
    double targetRatioA = 0.3;
    double targetRatioDR = 0.0001;
    double attackBase = 1.0 + 0.3;
    double decayBase = 1.0 - 0.0001;
    double releaseBase = -0.0001;
    ADSRParams parameters{0.1f, 0.1f, 1.0f, 0.1f};
};
} // namespace sampler2
