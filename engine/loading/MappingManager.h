#pragma once

#include "engine/common/LockedListenerList.h"
#include "engine/loading/MappingLoadJob.h"
#include "engine/loading/MappingLoader.h"
#include "engine/loading/SoundDataPool.h"

#include <juce_events/juce_events.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace sampler2
{
class Sampler;

/** Where published mapping states go: the state the voices play (audioState, audio thread),
    the newest published state for readers on the message thread (currentState, taken from
    the audio thread's queue by a 16 ms timer), and the listeners told of every published job
    and every loaded sound. Owns the sound-data pool and the mapping loader.

    A job is published by loadInternal: by the audio thread for queued jobs, at its sub-block,
    and by a caller that prepared a job at once. Both hold the sampler's note-state lock, so
    the queues below have one producer at a time. */
class MappingManager : public SoundDataPool::Listener, private juce::Timer
{
  public:
    static constexpr int timerIntervalMs = 16;

    struct Listener
    {
        /** A job was published. On the publishing thread, under the note-state lock: the
            audio thread for queued jobs. Must not block. */
        virtual void mappingStateUpdate (MappingLoadJob&) {}

        /** A sound's data finished loading (or failed to), on the loading thread. */
        virtual void dataLoaded (SoundData&) {}

      protected:
        ~Listener() = default;
    };

    explicit MappingManager (Sampler& sampler);
    ~MappingManager() override;

    /** Starts this manager's timer and the loader's. */
    void start();

    /** Makes job.state the audioState, queues a copy for the message thread and tells every
        listener, in order. Under the note-state lock only. Allocates nothing unless a queue
        must grow; the state it replaces is freed on the message thread. An outdated job is
        dropped instead: false. */
    bool loadInternal (MappingLoadJob& job);

    /** Any thread: the job was made before the newest one published, which replaces it. */
    bool isOutdated (const MappingLoadJob& job) const noexcept
    {
        return job.sequence < newestPublished.load();
    }

    /** The audio thread's hand-over, once per sub-block under the note-state lock: every job
        the loader has prepared is taken, in order, and published. */
    void applyPreparedJobs();

    /** What a player lets go of on the audio thread. The player may hold the last copy of a
        replaced mapping, so it hands its copies here and the timer frees them. */
    struct PlayerLeftovers
    {
        std::optional<SoundPoint> soundPoint;
        std::optional<Layer> layer;
        std::optional<MappingState> mappingState;
    };

    /** Under the note-state lock. Takes the leftovers without allocating; only when the
        queue is full are they freed here. */
    void retire (PlayerLeftovers&& leftovers) noexcept;

    /** Message thread: a copy of the newest published state the timer has taken. */
    MappingState getCurrentState();

    /** Message thread: the last point of currentState with that id. */
    std::optional<SoundPoint> getSoundPoint (int soundID);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells the listeners, on the loading thread. */
    void soundDataLoaded (SoundData& data) override;

    /** The state with every sound point replaced by fn's result, layers, groups and points in
        order; everything else is shared with the original. */
    static MappingState updateEachSoundPoint (MappingState state,
                                              const std::function<SoundPoint (SoundPoint)>& fn);

    static void forEachSoundPoint (const MappingState& state,
                                   const std::function<void (const SoundPoint&)>& fn);

    /** What the voices play. Audio thread only (and a caller publishing at once under the
        note-state lock). */
    MappingState audioState;

    /** Readers of currentState hold the read lock, then busyLock. The timer only tries both
        and skips its tick while either is taken, so a reader on any thread is safe. */
    juce::ReadWriteLock stateLock;
    juce::SpinLock busyLock;

    SoundDataPool pool;
    MappingLoader loader;

  private:
    void timerCallback() override;

    Sampler& sampler;
    LockedListenerList<Listener> listeners;

    MappingState currentState{{}, {}};
    std::atomic<std::uint64_t> newestPublished{0}; // the sequence of the newest job published
    moodycamel::ReaderWriterQueue<MappingState, 512> stateQueue{31};
    MappingLoadJob appliedJob;

    /** Hands the applied job to a retired slot, swapping the slot's empty job in: a swap
        moves references without dropping one, so the audio thread never frees the job. */
    void retireAppliedJob() noexcept;
    void freeRetiredJobs();

    // What the publishing side lets go of, freed by the timer.
    moodycamel::ReaderWriterQueue<MappingState, 512> retiredStates{31};
    static constexpr std::size_t numRetiredJobs = 32;
    MappingLoadJob emptyJob; // what a retired slot holds once the timer has emptied it
    std::array<MappingLoadJob, numRetiredJobs> retiredJobs;
    std::array<std::atomic<bool>, numRetiredJobs> retiredJobTaken{}; // the audio thread filled it
    // Room for every player of the sampler to let go twice in one block.
    moodycamel::ReaderWriterQueue<PlayerLeftovers, 512> retiredByPlayers{4607};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingManager)
};
} // namespace sampler2
