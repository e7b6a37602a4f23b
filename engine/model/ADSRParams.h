#pragma once

namespace sampler2
{
/** A layer's envelope: times in seconds, sustain level from 0 to 1. */
struct ADSRParams
{
    float attack = 0.1f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.1f;

    bool operator== (const ADSRParams&) const = default;
};
} // namespace sampler2
