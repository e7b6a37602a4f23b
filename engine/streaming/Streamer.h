#pragma once

#include "engine/streaming/PreparedRange.h"
#include "engine/streaming/RangeSnapshot.h"
#include "engine/loading/SoundData.h"
#include "engine/model/SoundPoint.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace sampler2
{
class MappingManager;
class Sampler;
class StreamJobWorker;

namespace streaming
{
constexpr int minStreamJobSize = 64;
constexpr int maxStreamJobSize = 1 << 20;
// A run streams this many times what the player says a block reads, when that is more than
// the stream job size: the player reads up to a quarter window on before the next run, and in
// real time a block more while the worker catches up.
constexpr int readAheadBlocks = 3;
constexpr int maxWindowFrames = 1 << 24;
constexpr int cleanupInterval = 10;
constexpr int soundQueueCapacity = 7;
constexpr int maxSnapshots = 6; // per streamer: enough that the player never waits for one
// How far behind its position the player's next read reaches (its interpolation neighbours).
constexpr int framesBeforePosition = 2;
constexpr int framesAfterPositionInReverse = 5;
} // namespace streaming

/** Streams one player's sound from disk: decides which blocks the player needs next, reads
    them through the sound's shared reader and lends the player an immutable snapshot of them.

    Two sides. The player's side (audio thread) starts, advances and resets the stream and
    looks frames up; in real time it never allocates, frees, locks or touches the disk. The
    streaming side (process) runs on the stream worker while the streamer is real-time, and on
    the player's thread when it is not; runs are serialised by a mutex, and block memory is
    released only there.

    Every start and reset of the player begins a new generation. A reset's clear request drops
    only sounds started before it, and the player only takes snapshots made for its current
    sound, so nothing of an earlier sound ever reaches a later one. */
class Streamer
{
  public:
    /** What a frame lookup found: buffer holds frames [start, end), sample 0 being start. */
    struct BufferSpan
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        int start = 0;
        int end = 0;

        bool contains (int frame) const noexcept
        {
            return buffer != nullptr && start <= frame && frame < end;
        }
    };

    /** Message thread: registers with the sampler's stream worker. */
    explicit Streamer (Sampler& sampler);
    /** Message thread: leaves the worker first, so it never runs a destroyed streamer. */
    ~Streamer();

    // The player's side: the player's thread only.

    /** Streams point from startPosition (source frames); nothing of an earlier sound reaches
        this one. The player's copy of the point keeps its sound data alive while it plays. */
    void startSound (const SoundPoint& point, double startPosition);

    /** After rendering numSamples output samples while still playing: the new read position,
        signed ratio and loop flag. When synchronous, streams once the player has moved far
        enough; then takes the newest snapshot for this sound. */
    void advance (int numSamples, double newPosition, double ratio, bool isInLoop);

    /** Stops streaming; the sound data and blocks are let go on the streaming side. */
    void reset();

    /** The preload when frame lies in it, else the block of the current snapshot holding it, or
        no buffer. The span stays valid until the next advance, startSound or reset. */
    BufferSpan getBufferForPos (int frame) noexcept;

    /** Asks the cache for the lines of the player's side, then for the head of the buffer,
        preload or block, that getBufferForPos finds at the position; loads nothing. */
    void prefetchPlayerSide() const noexcept;
    void prefetchLookups() const noexcept;

    /** The snapshot the player reads, or null. */
    const RangeSnapshot* getPlayerRanges() const noexcept { return playerRanges; }

    /** The engine's real-time switch: false streams on the player's thread from the next
        advance on, true hands streaming to the worker, whose next pass catches up. Audio
        thread only, like every other player call. */
    void setRealtime (bool isRealtime);
    bool isRealtime() const noexcept { return realtime.load(); }

    /** Any thread: frames per block, from the next run on (clamped to a sane range). */
    void setStreamJobSize (int frames) noexcept;
    int getStreamJobSize() const noexcept { return streamJobSize.load(); }

    /** The player's side: the source frames one of its blocks reads. A run then streams at
        least readAheadBlocks times that far, so a block never reads past what is streamed. */
    void setReadAhead (int frames) noexcept { readAhead.store (frames, std::memory_order_relaxed); }

    /** How far a run streams from the position: the stream job size, or more for a player
        whose blocks read more. */
    int getWindowFrames() const noexcept;

    /** The worker's pass: a streaming run, unless the streamer is synchronous or has nothing
        to do. */
    void runOnWorker();

  private:
    struct QueuedSound
    {
        SoundPoint point;
        int generation = 0;
    };

    /** One streaming run: on the worker in real time, on the player's thread otherwise. */
    void process();
    void processLocked();
    void collectReturnedSnapshots();
    void takeClearRequest();
    bool takeQueuedSounds();
    void stream();
    void keepPreloadPlaceholder (const SoundData& data);
    const PreparedRange* findBlock (int frame) const;
    const PreparedRange* getOrLoadBlockForSample (int frame);
    std::shared_ptr<PreparedRange> insertNewRange (SoundData& data, int start, int length);
    void publishSnapshot();
    void recycleSnapshot (RangeSnapshot* snapshot);
    void cleanUp();
    bool needsRun() const noexcept;

    void dropBlocks();

    void pushQueuedSound (QueuedSound sound) noexcept;
    void flushUnsentSound() noexcept;
    void handBack (RangeSnapshot* snapshot) noexcept;
    void takeSnapshot() noexcept;

    StreamJobWorker* const worker;
    MappingManager& mappingManager; // takes the sounds the player side lets go
    std::atomic<int> streamJobSize;
    std::atomic<int> readAhead{0}; // written by the player only when it changes

    // Streaming side, under processMutex.
    std::map<int, std::shared_ptr<PreparedRange>> ranges;      // keyed by start
    std::vector<std::shared_ptr<PreparedRange>> createdRanges; // released only from here
    int runsSinceCleanup = 0;
    std::optional<SoundPoint> currentSoundPoint;
    int currentGeneration = 0;
    double lastRunPosition = 0.0; // a new sound always runs, so no start value is needed
    std::unordered_set<const PreparedRange*> visitedRanges;
    std::vector<std::unique_ptr<RangeSnapshot>> snapshots; // every snapshot this streamer made
    std::vector<RangeSnapshot*> spareSnapshots;
    std::mutex processMutex;

    // Hand-over between the two sides. What each side writes sits on cache lines of its own:
    // a line the other side wrote since would make each access wait for it to move across.
    // Written by the streaming side:
    alignas (64) std::atomic<RangeSnapshot*> newestSnapshot{nullptr}; // to the player, newest wins
    moodycamel::ReaderWriterQueue<RangeSnapshot*> returnedSnapshots;  // back from the player
    moodycamel::ReaderWriterQueue<QueuedSound, 512> soundPointQueue;
    std::atomic<int> handledClearGeneration{0}; // the newest reset the streaming side took
    std::atomic<bool> streaming{false};         // currentSoundPoint is set
    std::atomic<bool> snapshotOwed{false};
    // Written by the player: the atomics, every block for the position, for the streaming
    // side; the rest the player's own. From position to preloadSpan, all that a block reads,
    // one cache line.
    alignas (64) std::atomic<double> position{0.0};
    std::atomic<bool> inLoop{false};
    std::atomic<bool> hasWork{false};
    std::atomic<bool> realtime{true};
    bool soundUnsent = false;            // unsentSound holds a start
    std::atomic<int> clearGeneration{0}; // the generation of the newest reset
    int generation = 0;
    int samplesSinceRun = 0;
    RangeSnapshot* playerRanges = nullptr;
    BufferSpan cache;
    BufferSpan preloadSpan; // the preload's, so a look-up need not read the preload itself
    std::shared_ptr<const SoundData::Preload> playerPreload; // taken once per sound
    std::optional<QueuedSound> unsentSound; // a start the full queue could not take yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Streamer)
};
} // namespace sampler2
