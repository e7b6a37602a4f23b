#pragma once

#include "engine/loading/SoundDataLoadJob.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace sampler2
{
/** Reads queued preloads, first in first out, on the "Sound Data Load Thread", or at once on
    the queueing thread while the engine does not render in real time. The thread runs either
    way and also looks at the queue every 500 ms. The queue's mutex is never held during a
    load. */
class SoundDataLoader : public juce::Thread
{
  public:
    static constexpr int idleWaitMs = 500;

    SoundDataLoader();

    /** Stops the thread, waiting for the load in progress to finish. */
    ~SoundDataLoader() override;

    /** Any thread. Wakes the thread, or without useThread works through the queue here. */
    void queueDataLoad (SoundDataLoadJob job);

    /** Loads every job queued when the pass began that is not loaded yet and whose data still
        exists. Returns early when the thread is asked to exit. */
    void processQueue();

    std::size_t getNumQueued() const;

    /** Follows the engine's real-time mode. */
    std::atomic<bool> useThread{true};

  private:
    void run() override;

    mutable std::mutex mutex; // guards queue
    std::deque<SoundDataLoadJob> queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundDataLoader)
};
} // namespace sampler2
