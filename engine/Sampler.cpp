#include "engine/Sampler.h"

#include <algorithm>

namespace sampler2
{
Sampler::Sampler (bool)
{
    // Left open by the design: every source channel starts at unity, so a stereo sound is never
    // silent on one side.
    std::fill (std::begin (channelGains), std::end (channelGains), 1.0f);
}

Sampler::~Sampler() = default;

void Sampler::renderNextSubBlock (juce::AudioBuffer<float>&, int, int) {}
} // namespace sampler2
