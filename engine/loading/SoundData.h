#pragma once

#include "engine/common/AtomicSharedPtr.h"
#include "engine/model/AudioFileReaderCache.h"
#include "engine/common/LockedListenerList.h"
#include "engine/model/SoundInfo.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sampler2
{
class Sampler;

/** The run-time audio of one sound: its description, the shared reader of its source file,
    the source's shape and the preload, the stretch of the source that must be in memory when
    a note starts. Shared by the sound points that use it, the players and the pool.

    The audio thread reads only atomics and preload snapshots. A preload is never rewritten:
    each load builds a new one and swaps it in, and a replaced one is kept here until nobody
    holds it, so a player that lets go of it on the audio thread never frees audio memory. */
class SoundData
{
  public:
    /** One preload, immutable once published. */
    struct Preload
    {
        juce::Range<int> range;          // source frames held, end excluded
        juce::AudioBuffer<float> buffer; // numChannels x range length; sample 0 is range start
        float repitch = 36.0f;           // semitones of repitch the range was worked out for
    };

    struct Listener
    {
        virtual ~Listener() = default;

        /** After every load attempt, on the thread that made it. */
        virtual void soundDataLoaded (SoundData&) {}
    };

    /** readerCache may be null: the data then never finds a reader. */
    SoundData (Sampler& sampler, AudioFileReaderCache* readerCache);
    ~SoundData();

    /** Stores the description and finds the reader. A change of the source path (letter case
        aside), playbackStartSample, reverse or playbackOffset marks the data for loading: at
        once with invalidateNow, otherwise at the next call that allows it. */
    void setSoundInfo (const SoundInfo& info, bool invalidateNow);

    std::optional<SoundInfo> getSoundInfo() const;
    std::shared_ptr<AudioFileReader> getReader() const noexcept { return reader.load(); }

    /** Works out the preload range from the sampler's preload size and the repitch (the
        sampler's maximum repitch when none is given), reads it into a new buffer and publishes
        it. False without an open reader or when the description reaches past the file's end.
        A failed read leaves the buffer silent. */
    bool loadPreload (std::optional<float> maxRepitch = std::nullopt);

    /** loaded = loadPreload(), then every listener hears of it. An invalidation while the
        preload was read makes it read again, so an outdated preload is never marked loaded.
        Loads of one data never overlap; the listeners are called outside that guard. */
    void loadSampleData (std::optional<float> maxRepitch = std::nullopt);

    /** Any thread: what is loaded is outdated. Clears loaded; a load under way reads again. */
    void invalidate() noexcept;

    /** Any thread; never null. Take it once when a sound starts and keep it for the note: a
        later load publishes a new snapshot and leaves this one intact. */
    std::shared_ptr<const Preload> getPreload() const noexcept { return preload.load(); }
    juce::Range<int> getPreloadRange() const noexcept { return getPreload()->range; }

    /** Loaded and its preload read: the sound may be chosen. */
    bool isLoaded() const noexcept { return loaded && preloadFilled; }

    /** Frees replaced preloads that no player holds any more. Not on the audio thread. */
    void releaseUnusedPreloads();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The source frames a preload holds: where playback can begin for any repitch up to
        maxRepitch semitones either way, plus preloadSize frames after it (before it, for a
        reverse sound), with a few frames of margin, moved to lie inside the source. Without a
        known source end the range is empty. */
    static juce::Range<int> workOutPreloadRange (const SoundInfo& info, double sampleRate,
                                                 float maxRepitch, int preloadSize) noexcept;

    juce::ReadWriteLock lock; // guards soundInfo and the reader look-up
    std::optional<SoundInfo> soundInfo;
    std::atomic<bool> loaded{false};
    std::atomic<bool> preloadFilled{false}; // a preload read has completed; never cleared
    std::atomic<bool> reloadPending{false};
    std::atomic<int> numChannels{0};
    std::atomic<double> sampleRate{0.0};
    AudioFileReaderCache* const readerCache;
    AtomicSharedPtr<AudioFileReader> reader;
    std::atomic<float> preloadRepitch{36.0f};

  private:
    Sampler& sampler;
    AtomicSharedPtr<const Preload> preload;

    std::mutex loadMutex; // one load at a time
    std::atomic<unsigned> invalidations{0};
    std::mutex retiredLock;
    std::vector<std::shared_ptr<const Preload>> retiredPreloads;

    LockedListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundData)
};
} // namespace sampler2
