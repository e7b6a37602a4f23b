#pragma once

#include "instrument/FileCacheEntry.h"
#include "instrument/FileCacheKey.h"
#include "platform/choc/Value.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

namespace sampler2
{
class MappingManager;
}

/** Decoded ranges of audio files for the page's waveform views, and the page functions that
    read them.

    A range is decoded whole on its first request and kept until the page frees it, or until
    newer ranges push it out: the cache keeps to a total of bytes and lets the least recently
    used ranges go first. No file stays open. A file that cannot be read, and a range too long
    to decode, are answered without being cached.

    Message thread only: nothing here locks. */
class FileCache
{
  public:
    struct Limits
    {
        /** Frames per channel one range may decode to (6 minutes at 44.1 kHz). */
        juce::int64 maxDecodedSamples = juce::int64 (1) << 24;
        /** Buffers and bookkeeping of every cached range together. */
        std::size_t maxTotalBytes = std::size_t (256) << 20;
    };

    /** Registers JUCE's basic formats; the cache starts empty. */
    FileCache();
    explicit FileCache (Limits limits);
    ~FileCache();

    /** The range's entry, decoded on first use. An end of 0 stands for the file's length, and
        the range is cached under that length. Never fails: an unreadable file or a range
        longer than the limit gives an empty entry that is not readable. The reference stays
        valid until the next call that may decode or free. */
    const FileCacheEntry& get (const FileCacheKey& key);

    /** Frees the entry stored under exactly that key, if any. */
    void erase (const FileCacheKey& key);

    /** Frees every entry of the file, whatever its range. */
    void eraseFile (const juce::File& file);

    bool contains (const FileCacheKey& key) const;
    std::size_t getNumEntries() const noexcept { return entries.size(); }
    std::size_t getTotalBytes() const noexcept { return totalBytes; }

    //==============================================================================
    // Page functions: each takes the page call's argument list and returns its answer. A
    // missing required position throws choc::value::Error "Index out of range" before
    // anything changes. Paths are read only when they are absolute and name a regular file;
    // anything else counts as a missing file, and is reported on stderr unless empty.

    /** "getFileInfo" [path]: "AudioFileInfo" {length, filename, maxSample} of the whole file,
        which is decoded and cached; void when it cannot be read. */
    choc::value::Value getFileInfo (const choc::value::ValueView& arguments);

    /** "getFileVisualizerData" [path, start, end, points, rangeStart?, rangeEnd?]: the
        envelope of start to end (positions in the file) within the cached range rangeStart to
        rangeEnd (0 and 0, the whole file, when absent); void for 0 points or an unreadable
        file. */
    choc::value::Value getFileVisualizerData (const choc::value::ValueView& arguments);

    /** "getVisualizerData" [soundID, start, end, points]: the envelope of start to end
        (positions in the source file), limited to the sound point's source range, which is
        the range cached; void for 0 points, an unknown id or an unreadable file. */
    choc::value::Value getVisualizerData (const choc::value::ValueView& arguments,
                                          sampler2::MappingManager& mapping);

    /** "freePointFromFileCache" [soundID]: frees the sound point's source range. Void. */
    choc::value::Value freePointFromFileCache (const choc::value::ValueView& arguments,
                                               sampler2::MappingManager& mapping);

    /** "freeFileFromFileCache" [path] frees every range of the file; [path, start, end] only
        the range stored under exactly those numbers. Void. */
    choc::value::Value freeFileFromFileCache (const choc::value::ValueView& arguments);

  private:
    struct Stored
    {
        FileCacheEntry entry;
        std::size_t bytes = 0;
        std::list<FileCacheKey>::iterator use;
    };

    /** Null when the file is missing, not a regular file (reported) or in no known format. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** The key with an end of 0 replaced by the file's length; false when that was needed
        and the file could not be read. The reader it opened, if any, is handed back. */
    bool resolve (FileCacheKey& key, std::unique_ptr<juce::AudioFormatReader>& reader);

    const FileCacheEntry& decodeAndStore (const FileCacheKey& key, juce::AudioFormatReader& reader);
    void evictBeyondBudget();
    void eraseStored (std::unordered_map<FileCacheKey, Stored, FileCacheKey::Hash>::iterator it);

    /** An absolute page path as a file; the empty file for anything else. */
    static juce::File pageFile (const juce::String& path);
    /** The same, reporting a relative path, which the page should never send. */
    static juce::File pageFileToRead (const juce::String& path);

    Limits limits;
    juce::AudioFormatManager formatManager;
    std::unordered_map<FileCacheKey, Stored, FileCacheKey::Hash> entries;
    std::list<FileCacheKey> recentUse; // most recently used first
    std::size_t totalBytes = 0;
    const FileCacheEntry unreadable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileCache)
};
