#pragma once

/** A level follower of the output meters: a one-pole filter of the signed signal (not its
    magnitude) whose pole is the attack coefficient while the input lies above the envelope and
    the release coefficient otherwise. A step of the input closes to 1 % of its distance after
    attackMs or releaseMs. Audio thread after prepare; allocates nothing. */
struct EnvelopeFollower
{
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f; // never reset: it carries over blocks and preparations
    double sampleRate = 0.0;
    float attackMs = 50.0f;
    float releaseMs = 1000.0f;

    /** While no block runs: the coefficients for the rate, in single precision. The envelope
        keeps its value. */
    void prepare (double newSampleRate) noexcept;

    /** Follows the samples in order; returns the envelope after the last. */
    float follow (const float* samples, int numSamples) noexcept;
};
