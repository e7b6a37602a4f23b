#include "engine/Sampler.h"

#include <algorithm>

namespace sampler2
{
Sampler::Sampler (bool) : mappingManager (*this)
{
    streamJobWorker.startThread (juce::Thread::Priority::high);

    // Left open by the design: every source channel starts at unity, so a stereo sound is never
    // silent on one side.
    std::fill (std::begin (channelGains), std::end (channelGains), 1.0f);

    stopVoicesImmediately = false;
    stopVoicesRequested = realtime.load();
    mappingManager.start();
}

Sampler::~Sampler() { streamJobWorker.stop(); }

void Sampler::renderNextSubBlock (juce::AudioBuffer<float>&, int, int)
{
    mappingManager.applyPreparedJobs();
}

void Sampler::loadMapping (const MappingLoadJob& job)
{
    {
        const std::scoped_lock guard (currentJobLock);
        currentJob = job;
    }

    if (job.stopVoicesOnLoad)
    {
        stopVoicesImmediately = true;
        if (realtime)
            stopVoicesRequested = true;
    }

    if (! job.prepareNow)
    {
        mappingManager.loader.queueJob (job);
        return;
    }

    auto prepared = job;
    prepared.state = mappingManager.loader.prepareState (job, true);
    publishNow (prepared);
}

void Sampler::publishNow (MappingLoadJob& job)
{
    const juce::ScopedLock lock (noteStateLock);
    mappingManager.loadInternal (job);
}

void Sampler::loadFileBackedMapping (const FileBackedMappingLoadJob& job)
{
    currentFileBackedJob = job;
    loadMapping (job);
}

void Sampler::resetMapping()
{
    loadMapping (MappingLoadJob ({}, MappingState ({}, "init"), true, true));
    currentFileBackedJob.reset();
    MappingLoadJob empty ({}, MappingState ({}, {}), true, false);
    publishNow (empty);
    mappingManager.pool.reset();
}

std::optional<MappingLoadJob> Sampler::getCurrentJob() const
{
    const std::scoped_lock guard (currentJobLock);
    return currentJob;
}

void Sampler::setRealtime (bool realtimeWanted)
{
    const auto mode = realtimeWanted && ! forceSync;
    if (mode == realtime)
        return;
    realtime = mode;
    updatePlayerStreamingModes (mode);
    mappingManager.pool.loader.useThread = mode;
}

void Sampler::updatePlayerStreamingModes (bool) noexcept {}
} // namespace sampler2
