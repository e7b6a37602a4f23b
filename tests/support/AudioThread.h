#pragma once

#include "engine/sampler/Sampler.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace testing_support
{
/** Plays the audio thread's part for one sub-block, as the processor will: the mode call at
    the start of the block, then the render under the note-state lock. */
inline void renderOneSubBlock (sampler2::Sampler& sampler, bool realtime = true)
{
    static thread_local juce::AudioBuffer<float> output (2, 64);
    sampler.setRealtime (realtime);
    const juce::ScopedLock lock (sampler.getNoteStateLock());
    sampler.renderNextSubBlock (output, 0, output.getNumSamples());
}

/** An audio thread that renders a sub-block every millisecond until it is destroyed. */
class AudioThread
{
  public:
    explicit AudioThread (sampler2::Sampler& s) : sampler (s), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int getNumBlocks() const noexcept { return blocks; }

  private:
    void run()
    {
        while (running)
        {
            renderOneSubBlock (sampler);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    sampler2::Sampler& sampler;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};
} // namespace testing_support
