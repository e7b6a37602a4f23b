#include "engine/loading/MappingManager.h"

#include "engine/sampler/Sampler.h"

#include <algorithm>

namespace sampler2
{
MappingManager::MappingManager (Sampler& owner)
    : pool (owner), loader (owner, pool), sampler (owner)
{
    pool.addListener (this);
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

void MappingManager::loadInternal (MappingLoadJob& job)
{
    // The replaced state is freed by the timer; only when its queue is full, here.
    retiredStates.try_enqueue (std::move (audioState));
    audioState = job.state;
    stateQueue.enqueue (job.state);
    // Listeners change only while no job can be published: before audio starts, after it ends.
    listeners.callUnguarded ([&job] (Listener& l) { l.mappingStateUpdate (job); });
}

void MappingManager::retire (PlayerLeftovers&& leftovers) noexcept
{
    if (leftovers.soundPoint || leftovers.layer || leftovers.mappingState)
        retiredByPlayers.try_enqueue (std::move (leftovers));
}

void MappingManager::applyPreparedJobs()
{
    while (loader.preparedJobs.peek() != nullptr)
    {
        retiredJobs.try_enqueue (std::move (appliedJob));
        loader.preparedJobs.try_dequeue (appliedJob);
        loadInternal (appliedJob);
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
        MappingLoadJob retiredJob;
        while (retiredJobs.try_dequeue (retiredJob))
        {
        }
        PlayerLeftovers leftovers;
        while (retiredByPlayers.try_dequeue (leftovers))
        {
        }
    }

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
