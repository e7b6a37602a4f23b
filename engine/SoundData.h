#pragma once

#include "engine/AudioFileReaderCache.h"
#include "engine/SoundInfo.h"

#include <atomic>
#include <memory>
#include <optional>

namespace sampler2
{
/** The run-time audio of one sound: its description, the shared reader of its source file and
    the source's shape. Shared by the sound points that use it and the pool.

    The audio thread reads only the atomics. The reader is exchanged atomically and shared, so
    a stream that holds it keeps it valid when the cache or this data moves on. */
class SoundData
{
  public:
    explicit SoundData (AudioFileReaderCache* readerCache);

    /** Stores the description and finds the reader. A change of the source path (letter case
        aside), playbackStartSample, reverse or playbackOffset marks the data for loading: at
        once with invalidateNow, otherwise at the next call that allows it. */
    void setSoundInfo (const SoundInfo& info, bool invalidateNow);

    std::optional<SoundInfo> getSoundInfo() const;
    std::shared_ptr<AudioFileReader> getReader() const noexcept { return reader.load(); }

    /** Loaded and its preload read. */
    bool isLoaded() const noexcept { return loaded && preloadFilled; }

    juce::ReadWriteLock lock; // guards soundInfo and the reader look-up
    std::optional<SoundInfo> soundInfo;
    std::atomic<bool> loaded{false};
    std::atomic<bool> preloadFilled{false};
    std::atomic<bool> reloadPending{false};
    std::atomic<int> numChannels{0};
    std::atomic<double> sampleRate{0.0};
    AudioFileReaderCache* const readerCache;
    std::atomic<std::shared_ptr<AudioFileReader>> reader;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundData)
};
} // namespace sampler2
