#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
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
    sync) every pass skips it and its player streams on the audio thread; once it is real-time
    again, the next pass catches it up. While the skip flag it was built with is set (the
    sampler's force sync), a pass runs no streamer at all, so a caller that sets the flag and
    then waits for a pass knows the worker stays idle although the players switch to streaming
    on the audio thread only at the next block. */
class StreamJobWorker : public juce::Thread
{
  public:
    static constexpr int passIntervalMilliseconds = 10;

    /** skipAllStreamers is read at every pass and may be set from any thread; it must outlive
        the thread. */
    explicit StreamJobWorker (const std::atomic<bool>& skipAllStreamers);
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

    /** Any thread: how many times a pass has handed a streamer its turn, so a caller can tell
        that the worker stayed idle. */
    std::uint64_t getNumStreamerVisits() const noexcept { return streamerVisits.load(); }

    void run() override;

  private:
    void runPass();
    void setExited (bool hasExited);

    const std::atomic<bool>& skipAll;
    juce::SpinLock streamersLock; // guards streamers; held for a whole pass
    std::vector<Streamer*> streamers;
    std::atomic<std::uint64_t> streamerVisits{0};

    std::mutex passMutex; // guards the pass counts; never held while streaming
    std::condition_variable passEnded;
    std::uint64_t passesStarted = 0;
    std::uint64_t passesFinished = 0;
    bool exited = false; // run() has returned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamJobWorker)
};
} // namespace sampler2
