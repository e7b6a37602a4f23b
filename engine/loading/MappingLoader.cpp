#include "engine/loading/MappingLoader.h"

#include "engine/loading/MappingManager.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundDataPool.h"

#include <algorithm>
#include <iostream>
#include <limits>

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
    if (! incomingJobs.try_enqueue (job))
        incomingJobs.enqueue (job); // grows the queue: only with very many jobs waiting
}

void MappingLoader::queuePrepared (const MappingLoadJob& job)
{
    const juce::SpinLock::ScopedLockType guard (preparedLock);
    preparedJobs.enqueue (job);
}

void MappingLoader::timerCallback()
{
    auto tookAny = false;
    while (incomingJobs.try_dequeue (takenJob))
    {
        tookAny = true;
        // A job published at once since this one was made replaces it.
        if (sampler.mappingManager.isOutdated (takenJob))
            continue;
        sampler.recordCurrentJob (takenJob);

        // Prepared without prepareNow, so no preload is read on the message thread.
        auto toPrepare = takenJob;
        toPrepare.prepareNow = false;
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
    // The slot would keep the last job's sound data alive after the next mapping replaced it.
    if (tookAny)
        takenJob = {};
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
    // Every preload of this job covers its repitch, even one read after a later job has set
    // the sampler's.
    const auto repitch = queueLoads ? maxRepitchFor (numPoints, anyReversed, largestStartOffset)
                                    : sampler.maxRepitch.load();
    if (queueLoads)
        sampler.maxRepitch = repitch;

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
                data->loadSampleData (repitch);

            if (usedIDs.count (point.soundID) != 0)
                point.soundID = unusedSoundID (usedIDs, largestID);
            usedIDs.insert (point.soundID);
            largestID = std::max (largestID, point.soundID);
            return point;
        });
    state.nextSoundID = unusedSoundID (usedIDs, largestID);
    sampler.makeCycleCountersFor ((int)state.layers.size());

    if (queueLoads)
        queueDataLoadJobs (state, repitch);
    return state;
}

void MappingLoader::queueDataLoadJobs (const MappingState& state, float maxRepitch)
{
    MappingManager::forEachSoundPoint (
        state,
        [this, maxRepitch] (const SoundPoint& point)
        {
            if (point.soundData != nullptr && ! point.soundData->loaded)
                pool.loader.queueDataLoad ({point.soundData, maxRepitch});
        });
}

int MappingLoader::unusedSoundID (const std::unordered_set<int>& used, int largest)
{
    // Past the largest id while there is room; at the top of the range, the first free one
    // from 1 up, so that no id overflows and none repeats.
    if (largest < std::numeric_limits<int>::max())
        return std::max (largest, 0) + 1;
    int id = 1;
    while (used.count (id) != 0)
        ++id;
    return id;
}
} // namespace sampler2
