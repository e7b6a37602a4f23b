#pragma once

#include "engine/model/AudioFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

/** One open reader per audio file path, shared by every sound that plays from the file.

    Readers are shared-owned: evicting a file while the loader or the stream worker reads it
    only drops the cache's share, so the reader and its mutex outlive the read. The tables have
    a lock of their own, so any thread may ask. Paths compare exactly, letter case included.

    A file whose extension no format takes is remembered for 120 s and not looked at in that
    time. A file with a known extension that does not open, or opens with no channels, more
    channels than the engine plays or no sample rate, is kept as a reader without a file, and
    tried again once the file changes on disk (a sample still being unpacked). */
class AudioFileReaderCache
{
  public:
    /** Milliseconds since the epoch; tests pass their own clock. */
    using Clock = std::function<juce::int64()>;

    static constexpr juce::int64 unknownFormatRetrySeconds = 120;

    /** Registers JUCE's basic formats (on this platform WAV, AIFF, FLAC and Ogg Vorbis). */
    explicit AudioFileReaderCache (Clock clock = {});
    ~AudioFileReaderCache();

    /** The file's reader, opened on first use; null when no format takes the extension. */
    std::shared_ptr<AudioFileReader> getReader (const juce::File& file);

    /** Forgets the file's reader; those who hold it keep it until they let go. The memo of
        unknown extensions stays. */
    void removeFileFromCache (const juce::File& file);

    bool isCached (const juce::File& file) const;
    std::size_t getNumCachedReaders() const;

    /** Only for adding formats before the first getReader. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

  private:
    struct FileStamp
    {
        bool exists = false;
        juce::int64 size = 0;
        juce::int64 modified = 0;

        bool operator== (const FileStamp&) const = default;
    };

    struct CachedReader
    {
        std::shared_ptr<AudioFileReader> reader;
        FileStamp stamp; // the file as it was when it was opened
    };

    static FileStamp stampOf (const juce::File& file);

    Clock clock;
    mutable std::mutex tableLock; // guards the two tables; never held while reading audio
    std::unordered_map<juce::String, juce::int64> failedFiles; // path -> time of first failure
    std::unordered_map<juce::String, CachedReader> readers;
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileReaderCache)
};
