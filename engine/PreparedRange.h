#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace sampler2
{
class SoundData;

/** One streamed block: the source frames [start, end) with their decoded audio, sample 0 of
    buffer being frame start. Always held through a shared pointer; only the streamer that made
    it ever releases it, so its memory is freed on the streaming side. */
struct PreparedRange
{
    int start = 0;
    int end = 0; // never below start
    std::atomic<bool> loaded{false};
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    SoundData* soundData = nullptr; // not owned: the streamed sound point keeps it alive

    bool contains (int frame) const noexcept { return start <= frame && frame < end; }
};
} // namespace sampler2
