#pragma once

#include "engine/loading/MappingLoadJob.h"

#include <juce_events/juce_events.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <unordered_set>

namespace sampler2
{
class Sampler;
class SoundDataPool;

/** Prepares queued load jobs on the message thread every 33 ms and forwards them, in order,
    to the audio thread, which takes them at its next sub-block. No job is merged; a job made
    before the newest one published is dropped.

    Both queues are single-producer queues with several producing threads: a spin lock per
    queue is held around each enqueue, and nothing else. */
class MappingLoader : private juce::Timer
{
  public:
    static constexpr int timerIntervalMs = 33;

    MappingLoader (Sampler& sampler, SoundDataPool& pool);
    ~MappingLoader() override;

    void start() { startTimer (timerIntervalMs); }

    /** Any thread: the next tick prepares a copy of the job and makes it the sampler's current
        job, unless a newer one is. Allocates nothing while fewer than incomingCapacity jobs
        wait, so the audio thread may queue a preset's mapping. */
    void queueJob (const MappingLoadJob& job);

    static constexpr int incomingCapacity = 63;

    /** Any thread: a copy of a prepared job for the audio thread. */
    void queuePrepared (const MappingLoadJob& job);

    /** The job's state with pooled sound data on every point, the points validated, duplicate
        ids made unique and nextSoundID set past the largest. Sets the sampler's maxRepitch
        first, so every preload of the job is worked out for it. With queueLoads, queues the
        load of every point not loaded yet. With prepareNow, reads every preload here. With
        stopVoicesOnLoad, resets the pool first and gives every point new data. Not for the
        audio thread: it reads files and takes the pool's lock. */
    MappingState prepareState (MappingLoadJob job, bool queueLoads);

    /** Queues the load of every point whose data is not loaded, for preloads that cover the
        repitch. */
    void queueDataLoadJobs (const MappingState& state, float maxRepitch);

    /** Semitones of repitch the preloads cover: less when a mapping plays reversed sounds,
        whose preloads lie before their start and grow with the range. */
    static float maxRepitchFor (int numPoints, bool anyReversed, float largestStartOffsetSeconds);

    /** An id for a point whose own is taken: one past the largest used, or the lowest free one
        from 1 up when the largest is the top of the range. */
    static int unusedSoundID (const std::unordered_set<int>& used, int largest);

    /** Audio thread: filled by the tick and by queuePrepared. */
    moodycamel::ReaderWriterQueue<MappingLoadJob, 512> preparedJobs{15};

  private:
    void timerCallback() override;

    Sampler& sampler;
    moodycamel::ReaderWriterQueue<MappingLoadJob, 512> incomingJobs{incomingCapacity};
    SoundDataPool& pool;
    MappingLoadJob takenJob;
    juce::SpinLock incomingLock;
    juce::SpinLock preparedLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingLoader)
};
} // namespace sampler2
