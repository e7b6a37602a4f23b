/*
 * Message-thread calls store jobs in the map and pass plain pointers to them through a queue to
 * the queue thread, which gives each job a temporary file and starts it. The map owns the jobs, so
 * a queued pointer is good only while its entry stays. New and retried jobs travel through the
 * queue, while a resumed one is started directly by the caller. Reports come back through
 * statusChanged and go on to the manager's own listeners.
 */
#include "DownloadManager.h"

namespace
{
// A path from the page counts only when it names its place fully.
juce::File absoluteFile (const juce::String& path)
{
    return path.startsWithChar ('/') ? juce::File (path) : juce::File();
}

// The job's last report is out and its thread only returns: wait for it rather than refuse.
void waitUntilReturned (DownloadJob& job)
{
    if (job.hasFinished())
        job.waitForThreadToExit (-1);
}
} // namespace

DownloadManager::DownloadManager() : DownloadManager (JobSettings{}) {}

DownloadManager::DownloadManager (JobSettings s)
    : juce::Thread ("Download Queue Thread"), settings (std::move (s))
{
    startThread (Priority::normal);
}

DownloadManager::~DownloadManager()
{
    signalThreadShouldExit();
    notify();
    // Must come before jobLock is taken: the queue thread needs that lock to finish its pass, so
    // waiting for it with the lock held would deadlock.
    waitForThreadToExit (-1);

    {
        const std::lock_guard lock (jobLock);
        destroyAllJobs();
    }
    listeners.clear();
}

void DownloadManager::addListener (Listener* listener) { listeners.add (listener); }

void DownloadManager::removeListener (Listener* listener) { listeners.remove (listener); }

choc::value::Value DownloadManager::getDownloads() const
{
    auto states = choc::value::createEmptyArray();
    for (const auto& [id, job] : downloads)
        states.addArrayElement (job->getState());
    return states;
}

int DownloadManager::queueDownload (const juce::String& name, const juce::String& urlText,
                                    const juce::String& targetPath)
{
    // The size can serve as the next id because jobs leave the map only all together: with 0, 1
    // and 2 stored, the next is 3.
    const auto id = (int)downloads.size();
    auto job = std::make_unique<DownloadJob> (id, name, urlText, absoluteFile (targetPath));
    job->setStallTimeoutSeconds (settings.stallTimeoutSeconds);
    job->setFreeSpaceQuery (settings.freeSpace);
    job->setReportObserver (settings.reportObserver);
    job->addListener (this);

    // Reported before the queue thread can see it, which would start it at once.
    job->setStatus (DownloadStatus::Queued, 0.0f);
    auto* queued = job.get();
    downloads.emplace (id, std::move (job));
    queue.enqueue (queued);
    notify();
    return id;
}

void DownloadManager::pauseDownload (int id)
{
    if (auto* job = find (id))
        job->requestPause();
}

void DownloadManager::cancelDownload (int id)
{
    if (auto* job = find (id))
        job->requestCancel();
}

void DownloadManager::resumeDownload (int id)
{
    const std::lock_guard lock (jobLock);
    if (auto* job = find (id); job != nullptr && job->canResume())
    {
        waitUntilReturned (*job);
        job->resume();
    }
}

void DownloadManager::retryDownload (int id, const juce::String& folderPath)
{
    const std::lock_guard lock (jobLock);
    auto* job = find (id);
    if (job == nullptr || ! job->hasFinished())
        return;

    waitUntilReturned (*job);
    const auto folder = absoluteFile (folderPath);
    job->prepareRetry (folder.isDirectory() ? folder : juce::File());
    queue.enqueue (job);
    notify();
}

void DownloadManager::clearDownloads()
{
    const std::lock_guard lock (jobLock);
    destroyAllJobs();
}

const DownloadJob* DownloadManager::getDownload (int id) const { return find (id); }

void DownloadManager::run()
{
    while (! threadShouldExit())
    {
        {
            // Held for the whole pass but released before the wait below, or resume, retry and
            // clear would block for as long as the thread sleeps.
            const std::lock_guard lock (jobLock);
            DownloadJob* job = nullptr;
            while (! threadShouldExit() && queue.try_dequeue (job))
                job->startWithFreshTempFile();
        }
        // A notify that arrives after the last failed dequeue stays set on the thread's event, so
        // this wait returns at once and the new job is not left lying.
        wait (-1);
    }
}

void DownloadManager::statusChanged (const DownloadJob& job)
{
    listeners.call ([&job] (Listener& l) { l.downloadProgressUpdated (job); });
}

DownloadJob* DownloadManager::find (int id) const
{
    const auto found = downloads.find (id);
    return found != downloads.end() ? found->second.get() : nullptr;
}

void DownloadManager::destroyAllJobs()
{
    // The queue holds plain pointers into the map: forget them first.
    DownloadJob* waiting = nullptr;
    // The queue allows one consumer at a time. This thread may take that part because the queue
    // thread dequeues only under jobLock, or has already ended.
    while (queue.try_dequeue (waiting))
    {
    }

    for (auto& [id, job] : downloads)
        job->requestStop();
    downloads.clear();
}
