/*
 * Gives registered streamers their turn in passes on one thread, pausing between passes unless
 * notified. The spin lock keeps registration and a running pass apart. Each pass is counted when
 * it starts and when it finishes, under a separate mutex, so waitForPass can follow progress
 * without holding up streaming.
 */
#include "engine/streaming/StreamJobWorker.h"

#include "engine/streaming/Streamer.h"

#include <algorithm>
#include <chrono>

namespace sampler2
{
StreamJobWorker::StreamJobWorker (const std::atomic<bool>& skipAllStreamers)
    : juce::Thread ("Stream Job Worker Thread"), skipAll (skipAllStreamers)
{
}

// The thread must end before the members run() uses are destroyed.
StreamJobWorker::~StreamJobWorker() { stop(); }

void StreamJobWorker::addStreamer (Streamer* streamer)
{
    const juce::SpinLock::ScopedLockType lock (streamersLock);
    streamers.push_back (streamer);
}

void StreamJobWorker::removeStreamer (Streamer* streamer)
{
    const juce::SpinLock::ScopedLockType lock (streamersLock);
    // Once this returns, no pass can still be using the pointer.
    streamers.erase (std::remove (streamers.begin(), streamers.end(), streamer), streamers.end());
}

bool StreamJobWorker::waitForPass (int timeoutMilliseconds)
{
    std::unique_lock lock (passMutex);
    if (exited || threadShouldExit() || ! isThreadRunning())
        return false;
    // A pass already under way does not count: with 5 started and 4 finished, wanted is 6.
    const auto wanted = passesStarted + 1;
    notify(); // cut the pause between passes short
    passEnded.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds),
                        [&] { return passesFinished >= wanted || exited; });
    return passesFinished >= wanted;
}

void StreamJobWorker::stop()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void StreamJobWorker::run()
{
    setExited (false);
    while (! threadShouldExit())
    {
        runPass();
        wait (passIntervalMilliseconds);
    }
    // Wakes waiters whose pass will no longer come.
    setExited (true);
}

void StreamJobWorker::setExited (bool hasExited)
{
    {
        const std::scoped_lock lock (passMutex);
        exited = hasExited;
    }
    passEnded.notify_all();
}

void StreamJobWorker::runPass()
{
    {
        const std::scoped_lock lock (passMutex);
        ++passesStarted;
    }

    {
        const juce::SpinLock::ScopedLockType lock (streamersLock);
        std::uint64_t visits = 0;
        for (auto* streamer : streamers)
        {
            // Looked at before every streamer: a pass under way when the flag is set runs on
            // no further.
            if (threadShouldExit() || skipAll.load())
                break;
            streamer->runOnWorker();
            ++visits;
        }
        streamerVisits.fetch_add (visits);
    }

    {
        const std::scoped_lock lock (passMutex);
        // Counted even when skipAll cut the pass short, so waitForPass succeeds while the flag is
        // set.
        ++passesFinished;
    }
    passEnded.notify_all();
}
} // namespace sampler2
