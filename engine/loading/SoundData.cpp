/*
 * Keeps one sound's description, reader and preload in step. setSoundInfo stores the description,
 * looks up the reader and marks the data outdated when a field that matters has changed.
 * loadSampleData then calls loadPreload, which works out a frame range from the description, reads
 * it into a fresh buffer and swaps that in. The loaded flag and the invalidation count link the
 * two sides: a change raises the count, and a load keeps its result only if the count stood still
 * while it read.
 */
#include "engine/loading/SoundData.h"

#include "engine/model/NamesExistingFile.h"
#include "engine/sampler/Sampler.h"

#include <algorithm>
#include <cmath>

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

// An empty preload is published from the start, so a snapshot taken before the first load has an
// empty range instead of being null.
SoundData::SoundData (Sampler& owner, AudioFileReaderCache* cache)
    : readerCache (cache), sampler (owner), preload (std::make_shared<const Preload>())
{
}

SoundData::~SoundData() = default;

std::optional<SoundInfo> SoundData::getSoundInfo() const
{
    const juce::ScopedReadLock readLock (lock);
    return soundInfo;
}

void SoundData::setSoundInfo (const SoundInfo& info, bool invalidateNow)
{
    const juce::ScopedWriteLock writeLock (lock);

    // An earlier call may have stored a changed description without invalidating. Comparing with
    // that stored description would now find no difference, so the flag carries the change over to
    // this call.
    if (reloadPending && invalidateNow)
    {
        invalidate();
        reloadPending = false;
    }

    const auto changed = ! soundInfo.has_value() || changesTheSound (*soundInfo, info);
    soundInfo = info;
    if (changed)
    {
        if (invalidateNow)
            invalidate();
        else
            reloadPending = true;
    }

    // A reader without a file is asked for again: the cache opens a file anew once it has
    // changed on disk, and a sound must not stay silent because it was once incomplete.
    auto current = reader.load();
    const auto& file = info.sourceFile;
    if (readerCache != nullptr && (current == nullptr || ! current->hasFile()) &&
        namesExistingFile (file))
    {
        if (auto found = readerCache->getReader (file); found != nullptr && found != current)
        {
            current = found;
            reader.store (std::move (found));
        }
    }

    // Without a reader, the sample rate and channel count keep their earlier values.
    if (current != nullptr)
    {
        sampleRate = current->getSampleRate();
        numChannels = current->getNumChannels();
    }
}

juce::Range<int> SoundData::workOutPreloadRange (const SoundInfo& info, double sampleRate,
                                                 float maxRepitch, int preloadSize) noexcept
{
    using Frames = juce::int64;
    // 64-bit arithmetic keeps the sums below from overflowing before they are clamped.
    const Frames sourceEnd = std::max (0, info.sourceEndSample);
    const Frames playbackStart = info.playbackStartSample;
    const Frames playbackEnd = info.playbackEndSample;
    const Frames preloadFrames = std::max (0, preloadSize);
    const auto ratio = std::pow (2.0, (double)maxRepitch / 12.0);

    const auto offset = (Frames)((double)info.startOffsetTimeSeconds * sampleRate);
    // The start offset counts in output time, so repitch stretches or shrinks the source frames it
    // spans. With playbackStart 1000, an offset of 4800 frames and 12 semitones, ratio is 2,
    // lowest is 3400 and highest is 10600. Both stay at least 4 frames before playbackEnd, however
    // long the offset.
    const auto lowest =
        std::min (playbackEnd - 4, (Frames)((double)playbackStart + (double)offset / ratio));
    const auto highest =
        std::min (playbackEnd - 4, (Frames)((double)playbackStart + (double)offset * ratio));

    auto a = lowest - 4;
    auto b = std::max (highest + 4, a);
    if (! info.reverse)
    {
        // Continuing with 4800 preload frames, a goes from 3396 to 3394 and b from 10604 to 15404.
        b += preloadFrames;
        a = std::min (a, b) - 2;
        b = std::max (b, a);
    }
    else
    {
        // A reverse sound plays towards lower frames, so the preload extends below the start: the
        // same numbers give a = -1408 and b = 10606, which the shift below turns into 0 and 12014.
        a = a - preloadFrames - 4;
        b = std::max (b, a) + 2;
        a = std::min (a, b);
    }

    // Keep the length while moving the range into the source.
    if (a < 0)
    {
        b -= a;
        a = 0;
    }
    if (b > sourceEnd)
    {
        a -= b - sourceEnd;
        b = sourceEnd;
    }
    // A range longer than the source is pushed below zero by the second shift. With sourceEnd
    // 12000, 3394 to 15404 becomes -10 to 12000, and is cut to the whole source here.
    a = std::max (a, Frames (0));
    b = std::max (b, a);
    b = std::min (b, sourceEnd);
    a = std::min (a, b);
    // Both ends now lie between 0 and sourceEnd, which came from an int, so the casts lose
    // nothing.
    return {(int)a, (int)b};
}

bool SoundData::loadPreload (std::optional<float> maxRepitch)
{
    const auto fileReader = reader.load();
    if (fileReader == nullptr || ! fileReader->hasFile())
        return false;
    const auto length = fileReader->getLengthInSamples();

    auto next = std::make_shared<Preload>();
    {
        // The lock covers only the range calculation. The file read comes after it, so
        // setSoundInfo need not wait for the disk.
        const juce::ScopedReadLock readLock (lock);
        if (soundInfo.has_value() && soundInfo->sourceEndSample > length)
            return false;
        next->repitch = maxRepitch.value_or (sampler.maxRepitch.load());
        if (soundInfo.has_value())
            next->range = workOutPreloadRange (*soundInfo, fileReader->getSampleRate(),
                                               next->repitch, sampler.preloadSize);
    }

    const auto frames = next->range.getLength();
    // Allocated cleared: a read that fails half way leaves silence, never stale memory.
    next->buffer.setSize (fileReader->getNumChannels(), frames, false, true);
    if (frames > 0 && ! fileReader->read (next->buffer, 0, frames, next->range.getStart()))
        next->buffer.clear();

    // SoundDataPool::reloadAllSounds reads this back to reload with the same repitch.
    preloadRepitch = next->repitch;
    auto replaced = preload.exchange (std::move (next));
    {
        const std::scoped_lock retired (retiredLock);
        retiredPreloads.push_back (std::move (replaced));
    }
    releaseUnusedPreloads();
    preloadFilled = true;
    return true;
}

void SoundData::invalidate() noexcept
{
    // Clearing loaded would not be enough during a load, whose own result would overwrite it. The
    // raised count makes that load read again.
    ++invalidations;
    loaded = false;
}

void SoundData::loadSampleData (std::optional<float> maxRepitch)
{
    {
        const std::scoped_lock guard (loadMutex);
        // Read again while invalidations arrive during the read, a few times at most: after
        // that the data stays not loaded, and the load queued with the last one reads it.
        constexpr int maxReads = 4;
        for (int read = 0; read < maxReads; ++read)
        {
            // Taken before the read, so an invalidation during it shows up as a difference: seen
            // is 5, the count becomes 6, and the next round reads with 6.
            const auto seen = invalidations.load();
            const auto ok = loadPreload (maxRepitch);
            if (invalidations.load() == seen)
            {
                loaded = ok;
                break;
            }
        }
    }

    listeners.call ([this] (Listener& l) { l.soundDataLoaded (*this); });
}

void SoundData::releaseUnusedPreloads()
{
    const std::scoped_lock retired (retiredLock);
    // A retired preload can no longer be obtained through preload, so a count of 1 means this
    // vector holds the last share.
    std::erase_if (retiredPreloads, [] (const auto& p) { return p.use_count() == 1; });
}

void SoundData::addListener (Listener* listener) { listeners.add (listener); }

void SoundData::removeListener (Listener* listener) { listeners.remove (listener); }
} // namespace sampler2
