#include "engine/loading/MappingManager.h"

#include "engine/sampler/Sampler.h"

#include <algorithm>

namespace sampler2
{
MappingManager::MappingManager (Sampler& owner)
    : pool (owner), loader (owner, pool), sampler (owner)
{
    pool.addListener (this);
    appliedJob = emptyJob;
    for (auto& slot : retiredJobs)
        slot = emptyJob;
}

MappingManager::~MappingManager()
{
    stopTimer();
    pool.removeListener (this);
}

void MappingManager::start()
{
    startTimer (timerIntervalMs);
    loader.start();
}

bool MappingManager::loadInternal (MappingLoadJob& job)
{
    if (isOutdated (job))
        return false;
    newestPublished = job.sequence;
    // The replaced state is freed by the timer; only when its queue is full, here.
    retiredStates.try_enqueue (std::move (audioState));
    audioState = job.state;
    stateQueue.enqueue (job.state);
    // Listeners change only while no job can be published: before audio starts, after it ends.
    listeners.callUnguarded ([&job] (Listener& l) { l.mappingStateUpdate (job); });
    return true;
}

void MappingManager::retire (PlayerLeftovers&& leftovers) noexcept
{
    if (leftovers.soundPoint || leftovers.layer || leftovers.mappingState)
        retiredByPlayers.try_enqueue (std::move (leftovers));
}

void MappingManager::applyPreparedJobs()
{
    while (loader.preparedJobs.try_dequeue (appliedJob))
    {
        loadInternal (appliedJob);
        // Kept in the slot, the job would hold the sound data of a mapping that has been
        // replaced since.
        retireAppliedJob();
    }
}

void MappingManager::retireAppliedJob() noexcept
{
    for (std::size_t i = 0; i < numRetiredJobs; ++i)
        if (! retiredJobTaken[i].load (std::memory_order_acquire))
        {
            std::swap (retiredJobs[i], appliedJob);
            retiredJobTaken[i].store (true, std::memory_order_release);
            return;
        }
    // Every slot full: the job waits in the applied slot, and only when the timer has not run
    // for many jobs is it freed here, by the next one.
}

void MappingManager::freeRetiredJobs()
{
    for (std::size_t i = 0; i < numRetiredJobs; ++i)
        if (retiredJobTaken[i].load (std::memory_order_acquire))
        {
            retiredJobs[i] = emptyJob;
            retiredJobTaken[i].store (false, std::memory_order_release);
        }
}

MappingState MappingManager::getCurrentState()
{
    const juce::ScopedReadLock readLock (stateLock);
    const juce::SpinLock::ScopedLockType busy (busyLock);
    return currentState;
}

std::optional<SoundPoint> MappingManager::getSoundPoint (int soundID)
{
    std::optional<SoundPoint> found;
    const juce::ScopedReadLock readLock (stateLock);
    const juce::SpinLock::ScopedLockType busy (busyLock);
    forEachSoundPoint (currentState,
                       [&] (const SoundPoint& point)
                       {
                           if (point.soundID == soundID)
                               found = point;
                       });
    return found;
}

void MappingManager::addListener (Listener* listener) { listeners.add (listener); }

void MappingManager::removeListener (Listener* listener) { listeners.remove (listener); }

void MappingManager::soundDataLoaded (SoundData& data)
{
    listeners.call ([&data] (Listener& l) { l.dataLoaded (data); });
}

void MappingManager::timerCallback()
{
    {
        MappingState retiredState;
        while (retiredStates.try_dequeue (retiredState))
        {
        }
        PlayerLeftovers leftovers;
        while (retiredByPlayers.try_dequeue (leftovers))
        {
        }
    }

    freeRetiredJobs();

    if (! busyLock.tryEnter())
        return;
    // Only tried: a reader on another thread may hold the read lock while it waits for
    // busyLock, and waiting here would deadlock with it.
    if (stateLock.tryEnterWrite())
    {
        while (stateQueue.try_dequeue (currentState))
        {
        }
        stateLock.exitWrite();
    }
    busyLock.exit();
}

MappingState MappingManager::updateEachSoundPoint (MappingState state,
                                                   const std::function<SoundPoint (SoundPoint)>& fn)
{
    for (std::size_t l = 0; l < state.layers.size(); ++l)
    {
        auto layer = state.layers[l];
        for (std::size_t g = 0; g < layer.noteGroups.size(); ++g)
        {
            auto group = layer.noteGroups[g];
            for (std::size_t p = 0; p < group.soundPoints.size(); ++p)
                group.soundPoints = group.soundPoints.set (p, fn (group.soundPoints[p]));
            layer.noteGroups = layer.noteGroups.set (g, std::move (group));
        }
        state.layers = state.layers.set (l, std::move (layer));
    }
    return state;
}

void MappingManager::forEachSoundPoint (const MappingState& state,
                                        const std::function<void (const SoundPoint&)>& fn)
{
    for (const auto& layer : state.layers)
        for (const auto& group : layer.noteGroups)
            for (const auto& point : group.soundPoints)
                fn (point);
}
} // namespace sampler2
