#pragma once

#include "DownloadJob.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <mutex>
#include <unordered_map>

/** Owns every download job of the running instrument by a small integer id, and starts each
    queued job on a thread of its own from the "Download Queue Thread", so several may
    transfer at once. Its operations are the page's: list, queue, pause, resume, cancel,
    retry and clear; every report of a job reaches the listeners on the message thread.

    Every operation here is the message thread's. Taking a job from the queue and starting it,
    resuming, retrying and clearing share one lock, so a job is never started twice, never
    changed under its running thread, and never freed while the queue thread holds it. */
class DownloadManager final : public juce::Thread, private DownloadJob::Listener
{
  public:
    class Listener
    {
      public:
        virtual void downloadProgressUpdated (const DownloadJob& job) = 0;

      protected:
        ~Listener() = default;
    };

    /** What new jobs get: tests shorten the stall time, stand in for the free space and hear
        every report before reports fold. */
    struct JobSettings
    {
        float stallTimeoutSeconds = DownloadJob::defaultStallTimeoutSeconds;
        ArchiveUnpacker::FreeSpaceQuery freeSpace;
        DownloadJob::ReportObserver reportObserver;
    };

    /** Both start the queue thread. */
    DownloadManager();
    explicit DownloadManager (JobSettings settings);

    /** Stops the queue thread, then every job (each asked to stop, then waited for); jobs
        still queued are never started. */
    ~DownloadManager() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** An array of every job's "DownloadProgress" value, in the map's order. */
    choc::value::Value getDownloads() const;

    /** Creates, stores and queues a job, reports it Queued and returns its id: the number of
        jobs there were. A target path that is not absolute gives a job that ends in Error. */
    int queueDownload (const juce::String& name, const juce::String& urlText,
                       const juce::String& targetPath);

    /** Acted on at the job's next check in its transfer. */
    void pauseDownload (int id);
    void cancelDownload (int id);

    /** Continues a Paused job, or one whose transfer failed, from the bytes it stored. Does
        nothing for other jobs, running ones included. */
    void resumeDownload (int id);

    /** Queues a finished job again to start from byte 0 with a fresh temporary file and
        cleared requests. An absolute folder path naming an existing folder moves the target
        into it under the same file name; any other path leaves the target. Does nothing for a
        job that is running or waiting in the queue. */
    void retryDownload (int id, const juce::String& folderPath = {});

    /** Destroys every job, waiting for each to stop; no report follows. Ids start at 0 again. */
    void clearDownloads();

    /** The job of an id, or nullptr. */
    const DownloadJob* getDownload (int id) const;
    int getNumDownloads() const noexcept { return (int)downloads.size(); }

  private:
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    std::unordered_map<int, std::unique_ptr<DownloadJob>> downloads;
    moodycamel::ReaderWriterQueue<DownloadJob*, 512> queue;

    std::mutex jobLock; // taking and starting queued jobs, resume, retry and clearing
    const JobSettings settings;

    void run() override;
    void statusChanged (const DownloadJob& job) override;
    DownloadJob* find (int id) const;
    void destroyAllJobs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadManager)
};
