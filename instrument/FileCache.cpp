/*
 * Decodes ranges of audio files for the page's waveforms and keeps them in memory, dropping the
 * least recently used when over budget. Requests for data turn their arguments into a key and call
 * get, which settles the range's end, looks the key up and decodes on a miss;
 * getVisualizerDataForBuffer then makes the waveform answer. entries, recentUse and totalBytes
 * describe the same set of ranges and have to change together, as in decodeAndStore and
 * eraseStored. A reference from get lasts only until its entry is evicted or erased, so use it
 * before calling get again.
 */
#include "instrument/FileCache.h"

#include "engine/loading/MappingManager.h"
#include "framework/core/RegularFile.h"
#include "framework/webui/PageArguments.h"
#include "instrument/VisualizerData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

namespace
{
// What a cached range costs besides its samples: the key, the entry, the map's and the
// list's nodes. Counted so that many empty ranges cannot grow the cache without bound.
constexpr std::size_t bytesPerEntry = 256;
// A file with more channels is shown by its first two.
constexpr int maxChannels = 2;

int clampToInt (juce::int64 value)
{
    return (int)std::clamp<juce::int64> (value, std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max());
}

// A stereo range of 1000 samples with a path of 20 bytes counts 256 + 20 + 2 * 1000 * 4 = 8276
// bytes.
std::size_t bytesOf (const FileCacheKey& key, const FileCacheEntry& entry)
{
    return bytesPerEntry + (std::size_t)key.file.getFullPathName().getNumBytesAsUTF8() +
           (std::size_t)entry.buffer.getNumChannels() * (std::size_t)entry.buffer.getNumSamples() *
               sizeof (float);
}
} // namespace

FileCache::FileCache() : FileCache (Limits{}) {}

FileCache::FileCache (Limits cacheLimits) : limits (cacheLimits)
{
    formatManager.registerBasicFormats();
}

FileCache::~FileCache() = default;

std::unique_ptr<juce::AudioFormatReader> FileCache::openReader (const juce::File& file)
{
    if (file == juce::File())
        return {};

    // A device or FIFO would never end, or block the message thread when opened.
    if (! RegularFile::isRegularFile (file))
    {
        if (file.exists())
            std::cerr << "Not reading \"" << file.getFullPathName()
                      << "\" for a waveform: it is not a regular file" << std::endl;
        return {};
    }
    return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file));
}

// Replaces an end of 0 by the file's length, so that 0..0 and 0..44100 of a file of 44100 frames
// share one entry. The reader opened for that is left to the caller, who need not open the file
// again; with a given end it stays null and the file is not touched.
bool FileCache::resolve (FileCacheKey& key, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (key.endSample != 0)
        return true;

    reader = openReader (key.file);
    if (reader == nullptr)
        return false;
    key.endSample = reader->lengthInSamples;
    return true;
}

const FileCacheEntry& FileCache::get (const FileCacheKey& requested)
{
    auto key = requested;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (! resolve (key, reader))
        return unreadable;

    if (const auto found = entries.find (key); found != entries.end())
    {
        // Moves the node to the front without copying it, so the iterator kept in the entry stays
        // valid.
        recentUse.splice (recentUse.begin(), recentUse, found->second.use);
        return found->second.entry;
    }

    // Still null when the request named its end: only a miss then opens the file.
    if (reader == nullptr)
        reader = openReader (key.file);
    // Failures are not stored, so a later request tries the file again.
    if (reader == nullptr)
        return unreadable;
    return decodeAndStore (key, *reader);
}

const FileCacheEntry& FileCache::decodeAndStore (const FileCacheKey& key,
                                                 juce::AudioFormatReader& reader)
{
    // Frames past the file's end are not held; frames before its start are silence.
    const auto fileLength = std::max<juce::int64> (0, reader.lengthInSamples);
    // With start -100, end 500 and a file of 300 frames, decodedEnd is 300 and length 400: 100
    // frames of silence, then the 300 frames of the file, written from offset 100.
    const auto decodedEnd = std::min (key.endSample, fileLength);
    std::uint64_t length = 0;
    // Subtracted as unsigned, since a start far below zero could overflow a signed difference.
    if (decodedEnd > key.startSample)
        length = (std::uint64_t)decodedEnd - (std::uint64_t)key.startSample;

    // Checked before the buffer is allocated; the narrowing to int below also needs this limit to
    // lie within int's range.
    if (length > (std::uint64_t)limits.maxDecodedSamples)
    {
        std::cerr << "Not decoding " << length << " samples of \"" << key.file.getFullPathName()
                  << "\" for a waveform: more than " << limits.maxDecodedSamples << std::endl;
        return unreadable;
    }

    FileCacheEntry entry;
    // Set for an empty range as well, which keeps zero channels: getFileInfo then reports a length
    // of 0, while the waveform methods answer with nothing.
    entry.readable = true;
    const int numChannels = std::min (maxChannels, (int)reader.numChannels);
    if (length > 0 && numChannels > 0)
    {
        const auto numSamples = (int)length;
        entry.buffer.setSize (numChannels, numSamples);
        entry.buffer.clear();
        const auto readFrom = std::max<juce::int64> (0, key.startSample);
        const auto offset = (int)(readFrom - key.startSample);
        // A read that fails part-way leaves silence, which is what the view then shows.
        if (decodedEnd > readFrom)
            reader.read (&entry.buffer, offset, (int)(decodedEnd - readFrom), readFrom, true, true);
        // A float file may hold NaN or infinity; the page's JSON has no such numbers.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* samples = entry.buffer.getWritePointer (channel);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
        // The peak of the first channel only, taken after the clean-up so that it is finite.
        entry.maxSample = entry.buffer.getMagnitude (0, 0, numSamples);
    }

    const auto bytes = bytesOf (key, entry);
    // The key must be new, as it is after a miss in get: a repeated one would leave a second node
    // in recentUse.
    recentUse.push_front (key);
    auto& stored = entries[key];
    stored.entry = std::move (entry);
    stored.bytes = bytes;
    stored.use = recentUse.begin();
    totalBytes += bytes;
    evictBeyondBudget();
    // Still valid after the eviction, which takes from the back and leaves at least one entry,
    // while this one is at the front.
    return stored.entry;
}

void FileCache::evictBeyondBudget()
{
    // The newest entry stays, even alone above the budget; by default one range fits in it.
    while (totalBytes > limits.maxTotalBytes && entries.size() > 1)
        eraseStored (entries.find (recentUse.back()));
}

void FileCache::eraseStored (
    std::unordered_map<FileCacheKey, Stored, FileCacheKey::Hash>::iterator it)
{
    // The map entry goes last, because its size and list position are read through it.
    totalBytes -= it->second.bytes;
    recentUse.erase (it->second.use);
    entries.erase (it);
}

void FileCache::erase (const FileCacheKey& key)
{
    if (const auto found = entries.find (key); found != entries.end())
        eraseStored (found);
}

void FileCache::eraseFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (auto it = entries.begin(); it != entries.end();)
    {
        auto next = std::next (it);
        if (it->first.file.getFullPathName() == path)
            eraseStored (it);
        it = next;
    }
}

bool FileCache::contains (const FileCacheKey& key) const { return entries.count (key) > 0; }

// A relative path becomes an empty File, which openReader refuses; it is not resolved against the
// working directory.
juce::File FileCache::pageFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File FileCache::pageFileToRead (const juce::String& path)
{
    if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path))
        std::cerr << "Not reading \"" << path << "\" for a waveform: it is not an absolute path"
                  << std::endl;
    return pageFile (path);
}

//==============================================================================
choc::value::Value FileCache::getFileInfo (const choc::value::ValueView& arguments)
{
    const auto file = pageFileToRead (palvex::PageArguments::getJuceText (arguments, 0));
    // The whole file is decoded and cached, so a file above maxDecodedSamples gets a void answer.
    const auto& entry = get ({file, 0, 0});
    if (! entry.readable)
        return {};

    return choc::value::createObject (
        "AudioFileInfo", "length", (std::int32_t)entry.buffer.getNumSamples(), "filename",
        file.getFileNameWithoutExtension().toStdString(), "maxSample", entry.maxSample);
}

choc::value::Value FileCache::getFileVisualizerData (const choc::value::ValueView& arguments)
{
    using palvex::PageArguments;
    const auto path = PageArguments::getJuceText (arguments, 0);
    const auto start = PageArguments::getInt32 (arguments, 1, 0);
    const auto end = PageArguments::getInt32 (arguments, 2, 0);
    const auto numPoints = PageArguments::getInt32 (arguments, 3, 0);
    const auto rangeStart = arguments.size() > 4 ? PageArguments::getInt32 (arguments, 4, 0) : 0;
    const auto rangeEnd = arguments.size() > 5 ? PageArguments::getInt32 (arguments, 5, 0) : 0;
    if (numPoints == 0)
        return {};

    const auto& entry = get ({pageFileToRead (path), rangeStart, rangeEnd});
    if (entry.buffer.getNumChannels() == 0)
        return {};

    // Start and end are positions in the file; the buffer begins at the range's start.
    const juce::int64 numSamples = entry.buffer.getNumSamples();
    // For the range 1000..5000 of a longer file and a request of 2000..3000, the buffer holds 4000
    // frames and the view covers 1000..2000 of it.
    const auto first = std::max<juce::int64> (0, (juce::int64)start - rangeStart);
    auto last = (juce::int64)end - rangeStart;
    // An end equal to rangeStart, such as 0 with the whole file, means the end of the buffer.
    if (last == 0)
        last = numSamples;
    last = std::min (last, numSamples);
    return getVisualizerDataForBuffer (entry.buffer, clampToInt (first), clampToInt (last),
                                       numPoints);
}

choc::value::Value FileCache::getVisualizerData (const choc::value::ValueView& arguments,
                                                 sampler2::MappingManager& mapping)
{
    using palvex::PageArguments;
    const auto soundID = PageArguments::getInt32 (arguments, 0, 0);
    const auto start = PageArguments::getInt32 (arguments, 1, 0);
    const auto end = PageArguments::getInt32 (arguments, 2, 0);
    const auto numPoints = PageArguments::getInt32 (arguments, 3, 0);
    if (numPoints == 0)
        return {};

    const auto point = mapping.getSoundPoint (soundID);
    if (! point.has_value())
        return {};

    // The sound's whole source range is cached; the request is limited to it.
    const auto& info = *point->soundInfo;
    const juce::int64 sourceStart = info.sourceStartSample;
    // For a source of 1000..5000 and a request of 500..2000, first is 1000 and last 2000, which is
    // 0..1000 in the buffer.
    const auto first = std::max<juce::int64> (start, sourceStart);
    const auto last = std::min<juce::int64> (end, info.sourceEndSample);
    const auto& entry = get ({info.sourceFile, sourceStart, info.sourceEndSample});
    if (entry.buffer.getNumChannels() == 0)
        return {};

    return getVisualizerDataForBuffer (entry.buffer, clampToInt (first - sourceStart),
                                       clampToInt (last - sourceStart), numPoints);
}

choc::value::Value FileCache::freePointFromFileCache (const choc::value::ValueView& arguments,
                                                      sampler2::MappingManager& mapping)
{
    const auto soundID = palvex::PageArguments::getInt32 (arguments, 0, 0);
    if (const auto point = mapping.getSoundPoint (soundID))
    {
        const auto& info = *point->soundInfo;
        // Stored as get stored it: an unknown end under the file's length.
        FileCacheKey key{info.sourceFile, info.sourceStartSample, info.sourceEndSample};
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (resolve (key, reader))
            erase (key);
    }
    return {};
}

choc::value::Value FileCache::freeFileFromFileCache (const choc::value::ValueView& arguments)
{
    using palvex::PageArguments;
    const auto file = pageFile (PageArguments::getJuceText (arguments, 0));
    if (arguments.size() == 1)
    {
        eraseFile (file);
        return {};
    }

    // Exactly the stored numbers: an end of 0 is not the file's length here.
    const auto start = PageArguments::getInt32 (arguments, 1, 0);
    const auto end = PageArguments::getInt32 (arguments, 2, 0);
    // A whole file of 44100 frames is stored under the end 44100, so that number has to be given.
    erase ({file, start, end});
    return {};
}
