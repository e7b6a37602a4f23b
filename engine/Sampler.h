#pragma once

#include "engine/FileBackedMappingLoadJob.h"
#include "engine/MappingLoadJob.h"
#include "engine/MappingManager.h"
#include "engine/SegmentCurve.h"
#include "engine/StreamJobWorker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace sampler2
{
namespace limits
{
constexpr int maxSourceChannels = 10;
constexpr int maxVoices = 128;
} // namespace limits

/** The voice engine. Every engine object holds a reference to it and reads its settings and
    shared scratch buffer directly.

    Settings written on the message thread and read on the audio, stream and load threads are
    atomics; a request that carries a value stores the value before the flag that announces it.
*/
class Sampler : public juce::MPESynthesiserBase
{
  public:
    explicit Sampler (bool unused = false);
    ~Sampler() override;

    /** Audio thread, under the note-state lock. Publishes every prepared mapping job. */
    void renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample,
                             int numSamples) override;
    using juce::MPESynthesiserBase::renderNextSubBlock;

    /** Held by the processor for each whole block and by the threads that may start sounds.
        JUCE 7's own note-state lock is private, so the sampler keeps this one. */
    juce::CriticalSection& getNoteStateLock() noexcept { return noteStateLock; }

    //==============================================================================
    // Mapping hand-over

    /** Message thread, or the audio thread before it renders (never with prepareNow). Records
        the job as the current one. A job with stopVoicesOnLoad asks for a hard stop of every
        voice (requested only in real time). A plain job goes to the loader and is published at
        the first sub-block after the loader's next tick. A job with prepareNow is prepared
        here, its preloads read, and published before this returns. Exceptions of the
        preparation reach the caller before anything is published. */
    void loadMapping (const MappingLoadJob& job);

    /** Message thread: records the job as the current file-backed one, then loadMapping. */
    void loadFileBackedMapping (const FileBackedMappingLoadJob& job);

    /** Message thread: publishes an empty mapping named "init", forgets the file-backed job,
        publishes an empty mapping with an empty name and resets the pool, all before it
        returns. */
    void resetMapping();

    std::optional<MappingLoadJob> getCurrentJob() const;

    /** Message thread only. */
    const std::optional<FileBackedMappingLoadJob>& getCurrentFileBackedJob() const noexcept
    {
        return currentFileBackedJob;
    }

    //==============================================================================
    // Streaming mode

    /** Audio thread only, at the start of every block: the mode becomes realtimeWanted unless
        forceSync is set. Never starts, stops or waits for a thread; the stream worker follows
        realtime on its next pass. */
    void setRealtime (bool realtimeWanted);

    /** Any thread: stored for the audio thread's next setRealtime. */
    void setForceSync (bool shouldForceSync) noexcept { forceSync = shouldForceSync; }

    //==============================================================================
    /** Runs from construction to destruction; every player's streamer registers with it. */
    StreamJobWorker streamJobWorker;

    // Settings
    std::atomic<int> interpolationQuality{1};
    std::atomic<float> compressorAmount{0.0f};
    std::atomic<int> pitchBendRange{2};
    std::atomic<int> perNotePitchBendRange{48};
    std::atomic<bool> mpeEnabled{false};
    std::atomic<int> streamJobSize{8192};
    std::atomic<int> preloadSize{10000};
    std::atomic<float> maxRepitch{36.0f};
    moodycamel::ReaderWriterQueue<std::pair<int, float>, 512> channelGainQueue{127};
    float channelGains[limits::maxSourceChannels];
    juce::AudioBuffer<float> workBuffer;
    SegmentCurve velocityCurve;
    std::atomic<int> tone{0};
    std::atomic<bool> realtime{true}; // written by setRealtime only; other threads read it
    std::atomic<bool> forceSync{false};
    std::atomic<float> ambienceHoldTime{3.0f};
    std::atomic<float> glideTime{0.0f};

    /** Owns the sound-data pool with its load thread and the mapping loader. */
    MappingManager mappingManager;

    /** The next sub-block stops every voice; while set, MIDI is ignored. */
    std::atomic<bool> stopVoicesRequested{false};
    /** The requested stop cuts the players instead of fading them. Keeps its last value. */
    std::atomic<bool> stopVoicesImmediately{false};

  private:
    /** Where every player of every voice (in use or not), of the ambience and of the pedal
        layers writes the mode into its streamer and sets its samplesSinceRun to its
        streamJobSize, so a synchronous player streams at its next block. */
    void updatePlayerStreamingModes (bool nowRealtime) noexcept;

    void publishNow (MappingLoadJob& job);

    juce::CriticalSection noteStateLock;

    std::optional<FileBackedMappingLoadJob> currentFileBackedJob;
    mutable std::mutex currentJobLock;
    std::optional<MappingLoadJob> currentJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};
} // namespace sampler2
