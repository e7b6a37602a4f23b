#include "engine/model/AudioFileReaderCache.h"

#include "engine/common/EngineLimits.h"
#include "engine/model/FileModificationTime.h"

#include <cmath>

namespace
{
juce::int64 systemTimeMs() { return juce::Time::currentTimeMillis(); }

/** A shape the engine can play. JUCE's WAV and AIFF readers read no frame at all once a frame
    is wider than their buffer (3000 channels at 16 bits), and buffers sized by such a file's
    channels run to gigabytes: a file past the engine's channels does not open. */
bool isPlayable (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 &&
           (int)reader.numChannels <= sampler2::limits::maxSourceChannels &&
           std::isfinite (reader.sampleRate) && reader.sampleRate > 0.0 &&
           reader.lengthInSamples >= 0;
}
} // namespace

AudioFileReaderCache::AudioFileReaderCache (Clock clockToUse)
    : clock (clockToUse ? std::move (clockToUse) : Clock (systemTimeMs))
{
    formatManager.registerBasicFormats();
}

AudioFileReaderCache::~AudioFileReaderCache() = default;

AudioFileReaderCache::FileStamp AudioFileReaderCache::stampOf (const juce::File& file)
{
    FileStamp stamp;
    stamp.exists = file.existsAsFile();
    stamp.size = stamp.exists ? file.getSize() : 0;
    stamp.modified = sampler2::getModificationTimeMs (file).value_or (0);
    return stamp;
}

std::shared_ptr<AudioFileReader> AudioFileReaderCache::getReader (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto now = clock();
    const std::scoped_lock lock (tableLock);

    if (const auto failed = failedFiles.find (path); failed != failedFiles.end())
        if ((now - failed->second) / 1000 <= unknownFormatRetrySeconds)
            return nullptr;

    if (const auto cached = readers.find (path); cached != readers.end())
    {
        if (cached->second.reader->hasFile() || cached->second.stamp == stampOf (file))
            return cached->second.reader;
        readers.erase (cached); // it failed to open and has changed since: try again
    }

    if (formatManager.findFormatForFileExtension (file.getFileExtension()) == nullptr)
    {
        failedFiles.try_emplace (path, now); // the first failure's time stays
        return nullptr;
    }

    const auto stamp = stampOf (file);
    std::unique_ptr<juce::AudioFormatReader> opened (formatManager.createReaderFor (file));
    if (opened != nullptr && ! isPlayable (*opened))
        opened.reset(); // as a file that does not open: tried again once it changes
    auto reader = std::make_shared<AudioFileReader> (std::move (opened));
    readers[path] = CachedReader{reader, stamp};
    return reader;
}

void AudioFileReaderCache::removeFileFromCache (const juce::File& file)
{
    std::shared_ptr<AudioFileReader> released;
    {
        const std::scoped_lock lock (tableLock);
        const auto cached = readers.find (file.getFullPathName());
        if (cached == readers.end())
            return;
        released = std::move (cached->second.reader);
        readers.erase (cached);
    }
    // A reader nobody else holds closes its file here, outside the table lock.
}

bool AudioFileReaderCache::isCached (const juce::File& file) const
{
    const std::scoped_lock lock (tableLock);
    return readers.count (file.getFullPathName()) != 0;
}

std::size_t AudioFileReaderCache::getNumCachedReaders() const
{
    const std::scoped_lock lock (tableLock);
    return readers.size();
}
