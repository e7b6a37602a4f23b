#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sampler2
{
class Streamer;

/** The "Stream Job Worker Thread": reads stream blocks ahead of every player while the engine
    renders in real time.

    The sampler starts the thread when it is built and stops it when it goes; the audio thread
    never starts, stops or waits for it. While a streamer is synchronous (offline rendering, force
   sync) every pass skips it and its player streams on the audio thread; once it is real-time again,
   the next pass catches it up. */
class StreamJobWorker : public juce::Thread
{
  public:
    static constexpr int passIntervalMilliseconds = 10;

    StreamJobWorker();
    ~StreamJobWorker() override;

    /** Not the audio thread. Holds the spin lock, so it waits for a running pass to end. */
    void addStreamer (Streamer* streamer);
    void removeStreamer (Streamer* streamer);

    /** Not the audio thread: waits until a whole pass that began after this call has ended, so
        the worker has seen every mode change made before the call and runs no step for a
        streamer that was synchronous by then. False when the thread is not running or the
        time ran out. */
    bool waitForPass (int timeoutMilliseconds);

    /** Asks the thread to exit and waits for it without a time limit. */
    void stop();

    void run() override;

  private:
    void runPass();
    void setExited (bool hasExited);

    juce::SpinLock streamersLock; // guards streamers; held for a whole pass
    std::vector<Streamer*> streamers;

    std::mutex passMutex; // guards the pass counts; never held while streaming
    std::condition_variable passEnded;
    std::uint64_t passesStarted = 0;
    std::uint64_t passesFinished = 0;
    bool exited = false; // run() has returned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamJobWorker)
};
} // namespace sampler2
