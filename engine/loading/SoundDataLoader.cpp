/*
 * Passes jobs from the queueing thread to the load thread through a mutex-guarded deque, and
 * drains it in passes.
 */
#include "engine/loading/SoundDataLoader.h"

#include "engine/loading/SoundData.h"

namespace sampler2
{
SoundDataLoader::SoundDataLoader() : juce::Thread ("Sound Data Load Thread") {}

SoundDataLoader::~SoundDataLoader()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void SoundDataLoader::queueDataLoad (SoundDataLoadJob job)
{
    {
        const std::scoped_lock guard (mutex);
        queue.push_back (std::move (job));
    }
    if (useThread)
        notify();
    else
        processQueue();
}

void SoundDataLoader::processQueue()
{
    for (;;)
    {
        SoundDataLoadJob job;
        bool lastOfPass = false;
        {
            const std::scoped_lock guard (mutex);
            if (queue.empty())
                return;
            job = std::move (queue.front());
            queue.pop_front();
            // A job queued during the last load waits for the next pass, so one pass cannot be
            // prolonged forever by that load's listeners.
            lastOfPass = queue.empty();
        }

        // The locked pointer keeps the data alive through the load. A second job for data loaded
        // meanwhile is skipped.
        if (const auto data = job.data.lock(); data != nullptr && ! data->isLoaded())
        {
            data->loadSampleData (job.maxRepitch);
            if (threadShouldExit())
                return;
        }

        if (lastOfPass)
            return;
    }
}

std::size_t SoundDataLoader::getNumQueued() const
{
    const std::scoped_lock guard (mutex);
    return queue.size();
}

void SoundDataLoader::run()
{
    while (! threadShouldExit())
    {
        processQueue();
        // A notify that came during the pass stays signalled, so this wait returns at once.
        wait (idleWaitMs);
    }
}
} // namespace sampler2
