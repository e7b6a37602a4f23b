/*
 * Hands out shared sound data by key and clears it away once unused. Entries move from the map to
 * the released list when they are no longer offered, and the timer erases from both whatever has
 * no other holder. Load results travel from the loader through each data's listener call to the
 * pool's own listeners. A reload asked for through the atomic flag is carried out by the same
 * timer, before it purges.
 */
#include "engine/loading/SoundDataPool.h"

#include <algorithm>

namespace sampler2
{
SoundDataPool::SoundDataPool (Sampler& owner) : sampler (owner)
{
    loader.startThread (juce::Thread::Priority::normal);
    soundData.reserve (300);
    startTimer (purgeIntervalMs);
}

// Sound points may keep data alive beyond the pool, so the pool takes itself off each one's
// listeners first.
SoundDataPool::~SoundDataPool()
{
    stopTimer();
    {
        const juce::ScopedWriteLock writeLock (lock);
        for (auto& [id, data] : soundData)
            data->removeListener (this);
        for (auto& data : released)
            data->removeListener (this);
    }
    loader.signalThreadShouldExit();
    loader.notify();
    loader.stopThread (-1);
}

std::shared_ptr<SoundData> SoundDataPool::getSoundData (const SoundDataID& id, bool createNew)
{
    if (! createNew)
    {
        {
            const juce::ScopedReadLock readLock (lock);
            if (const auto found = soundData.find (id); found != soundData.end())
                return found->second;
        }
    }

    // Another thread may have added the id between the two locks, so the look-up is repeated
    // before anything is created.
    const juce::ScopedWriteLock writeLock (lock);
    if (! createNew)
        if (const auto found = soundData.find (id); found != soundData.end())
            return found->second;

    auto data = std::make_shared<SoundData> (sampler, &readerCache);
    data->addListener (this);
    // try_emplace leaves an existing entry in place. The fresh data then goes to released, so the
    // pool still holds a share of it.
    if (! soundData.try_emplace (id, data).second)
        released.push_back (data);
    return data;
}

void SoundDataPool::reset()
{
    const juce::ScopedWriteLock writeLock (lock);
    released.reserve (released.size() + soundData.size());
    for (auto& [id, data] : soundData)
        released.push_back (std::move (data));
    // The loop left null pointers in the map, which the other methods would dereference.
    soundData.clear();
}

void SoundDataPool::reloadAllSounds()
{
    const juce::ScopedReadLock readLock (lock);
    for (auto& [id, data] : soundData)
    {
        // Must come before queueing, because the loader skips data that is still loaded.
        data->invalidate();
        loader.queueDataLoad ({data, data->preloadRepitch.load()});
    }
}

std::size_t SoundDataPool::getNumPooled() const
{
    const juce::ScopedReadLock readLock (lock);
    return soundData.size();
}

std::optional<int> SoundDataPool::findSoundID (const SoundData& data) const
{
    const juce::ScopedReadLock readLock (lock);
    for (const auto& [id, pooled] : soundData)
        if (pooled.get() == &data)
            return id.soundID;
    return std::nullopt;
}

void SoundDataPool::addListener (Listener* listener) { listeners.add (listener); }

void SoundDataPool::removeListener (Listener* listener) { listeners.remove (listener); }

void SoundDataPool::soundDataLoaded (SoundData& data)
{
    listeners.call ([&data] (Listener& l) { l.soundDataLoaded (data); });
}

void SoundDataPool::timerCallback()
{
    // The exchange clears the request as it reads it, so several requests between two ticks cause
    // one reload.
    if (reloadRequested.exchange (false))
        reloadAllSounds();
    purgeUnused();
}

void SoundDataPool::purgeUnused()
{
    // A load in progress holds a share of its own, so its data is kept until a later tick.
    const auto onlyHeldHere = [] (const std::shared_ptr<SoundData>& data)
    { return data.use_count() == 1; };

    // The write lock keeps getSoundData from handing out a new share between the count check and
    // the erase.
    const juce::ScopedWriteLock writeLock (lock);
    std::erase_if (soundData, [&] (const auto& entry) { return onlyHeldHere (entry.second); });
    std::erase_if (released, onlyHeldHere);
    for (auto& [id, data] : soundData)
        data->releaseUnusedPreloads();
    for (auto& data : released)
        data->releaseUnusedPreloads();
}
} // namespace sampler2
