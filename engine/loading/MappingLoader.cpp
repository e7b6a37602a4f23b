#include "engine/loading/MappingLoader.h"

#include "engine/loading/MappingManager.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundDataPool.h"

#include <algorithm>
#include <iostream>
#include <unordered_set>

namespace sampler2
{
MappingLoader::MappingLoader (Sampler& owner, SoundDataPool& soundDataPool)
    : sampler (owner), pool (soundDataPool)
{
}

MappingLoader::~MappingLoader() { stopTimer(); }

void MappingLoader::queueJob (const MappingLoadJob& job)
{
    const juce::SpinLock::ScopedLockType guard (incomingLock);
    incomingJobs.enqueue (job);
}

void MappingLoader::queuePrepared (const MappingLoadJob& job)
{
    const juce::SpinLock::ScopedLockType guard (preparedLock);
    preparedJobs.enqueue (job);
}

void MappingLoader::timerCallback()
{
    while (incomingJobs.try_dequeue (takenJob))
    {
        // Prepared without prepareNow, so no preload is read on the message thread.
        const MappingLoadJob toPrepare (takenJob.name, takenJob.state, takenJob.stopVoicesOnLoad,
                                        false);
        try
        {
            takenJob.state = prepareState (toPrepare, true);
        }
        catch (const std::exception& e)
        {
            std::cerr << "Mapping \"" << *takenJob.state.name
                      << "\" could not be prepared: " << e.what() << '\n';
            continue;
        }
        queuePrepared (takenJob);
    }
}

float MappingLoader::maxRepitchFor (int numPoints, bool anyReversed,
                                    float largestStartOffsetSeconds)
{
    if (! anyReversed || numPoints < 51)
        return 36.0f;
    if (numPoints <= 170)
        return 14.0f;
    return largestStartOffsetSeconds > 3.0f ? 8.0f : 14.0f;
}

MappingState MappingLoader::prepareState (MappingLoadJob job, bool queueLoads)
{
    if (job.stopVoicesOnLoad)
        pool.reset();

    int numPoints = 0;
    bool anyReversed = false;
    float largestStartOffset = 0.0f;
    MappingManager::forEachSoundPoint (job.state,
                                       [&] (const SoundPoint& point)
                                       {
                                           ++numPoints;
                                           anyReversed = anyReversed || point.soundInfo->reverse;
                                           largestStartOffset =
                                               std::max (largestStartOffset,
                                                         point.soundInfo->startOffsetTimeSeconds);
                                       });
    // Before any preload of this job is read or queued, so they all cover this repitch.
    if (queueLoads)
        sampler.maxRepitch = maxRepitchFor (numPoints, anyReversed, largestStartOffset);

    std::unordered_set<int> usedIDs;
    int largestID = 0;
    auto state = MappingManager::updateEachSoundPoint (
        job.state,
        [&] (SoundPoint point)
        {
            auto data =
                pool.getSoundData (SoundDataID::fromSoundPoint (point), job.stopVoicesOnLoad);
            data->setSoundInfo (*point.soundInfo, queueLoads);
            point.soundData = data;
            point = SoundPoint::validate (point);
            if (job.prepareNow)
                data->loadSampleData();

            if (usedIDs.count (point.soundID) != 0)
                point.soundID = largestID + 1;
            usedIDs.insert (point.soundID);
            largestID = std::max (largestID, point.soundID);
            return point;
        });
    state.nextSoundID = largestID + 1;
    sampler.makeCycleCountersFor ((int)state.layers.size());

    if (queueLoads)
        queueDataLoadJobs (state);
    return state;
}

void MappingLoader::queueDataLoadJobs (const MappingState& state)
{
    MappingManager::forEachSoundPoint (state,
                                       [this] (const SoundPoint& point)
                                       {
                                           if (point.soundData != nullptr &&
                                               ! point.soundData->loaded)
                                               pool.loader.queueDataLoad ({point.soundData});
                                       });
}
} // namespace sampler2
