#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace sampler2
{
/** One streamed block: the source frames [start, end) with their decoded audio, sample 0 of
    buffer being frame start. Always held through a shared pointer; only the streamer that made
    it ever releases it, so its memory is freed on the streaming side. */
struct PreparedRange
{
    int start = 0;
    int end = 0; // never below start
    std::atomic<bool> loaded{false};
    std::shared_ptr<juce::AudioBuffer<float>> buffer;

    bool contains (int frame) const noexcept { return start <= frame && frame < end; }
};
} // namespace sampler2
