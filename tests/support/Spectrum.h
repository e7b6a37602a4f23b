#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>

namespace testing_support
{
/** The strength of one frequency in the audio (Goertzel), which tells the sines of generated
    sounds apart in what a sampler played. */
inline double strengthAt (const float* audio, size_t numSamples, double hz, double sampleRate)
{
    const auto coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * hz / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto s = audio[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt (s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}
} // namespace testing_support
