#include "engine/SoundData.h"

namespace sampler2
{
namespace
{
bool changesTheSound (const SoundInfo& before, const SoundInfo& after)
{
    return ! before.sourceFile.getFullPathName().equalsIgnoreCase (
               after.sourceFile.getFullPathName()) ||
           before.playbackStartSample != after.playbackStartSample ||
           before.reverse != after.reverse || before.playbackOffset != after.playbackOffset;
}
} // namespace

SoundData::SoundData (AudioFileReaderCache* cache) : readerCache (cache) {}

std::optional<SoundInfo> SoundData::getSoundInfo() const
{
    const juce::ScopedReadLock readLock (lock);
    return soundInfo;
}

void SoundData::setSoundInfo (const SoundInfo& info, bool invalidateNow)
{
    const juce::ScopedWriteLock writeLock (lock);

    if (reloadPending && invalidateNow)
    {
        loaded = false;
        reloadPending = false;
    }

    const auto changed = ! soundInfo.has_value() || changesTheSound (*soundInfo, info);
    soundInfo = info;
    if (changed)
    {
        if (invalidateNow)
            loaded = false;
        else
            reloadPending = true;
    }

    // A reader without a file is asked for again: the cache opens a file anew once it has
    // changed on disk, and a sound must not stay silent because it was once incomplete.
    auto current = reader.load();
    const auto& file = info.sourceFile;
    if (readerCache != nullptr && (current == nullptr || ! current->hasFile()) &&
        file.getFullPathName().isNotEmpty() && file.exists())
    {
        if (auto found = readerCache->getReader (file); found != nullptr && found != current)
        {
            current = found;
            reader.store (std::move (found));
        }
    }

    if (current != nullptr)
    {
        sampleRate = current->getSampleRate();
        numChannels = current->getNumChannels();
    }
}
} // namespace sampler2
