#pragma once

#include "ArchiveUnpacker.h"
#include "DownloadStatus.h"

#include "platform/choc/Value.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>

/** Fetches one sound-data archive over HTTP into a temporary file on a thread of its own
    ("DownloadJob"), resuming with byte ranges, checks its length and, when the server's entity
    tag is one, its MD5 digest, then moves it to its target and unpacks it there.

    Every change is reported to the listeners on the message thread; reports that arrive
    before the message thread gets to them fold into one. Its destruction deletes its own
    temporary file and an archive it moved to the target and did not unpack, nothing else.

    Threads: the job's thread runs the transfer and finalizing; the manager's queue thread
    starts it; everything else is the message thread's. The manager keeps a job from being
    started twice, and changes its target or counts only while its thread is stopped. */
class DownloadJob : public juce::Thread, public juce::AsyncUpdater
{
  public:
    /** Hears every report, on the message thread. */
    class Listener
    {
      public:
        virtual void statusChanged (const DownloadJob& job) = 0;

      protected:
        ~Listener() = default;
    };

    static constexpr int bufferBytes = 131072;
    static constexpr int reportAfterBytes = 1024;
    static constexpr int connectionTimeoutMs = 2000;
    static constexpr int emptyReadWaitMs = 10;
    static constexpr float defaultStallTimeoutSeconds = 5.0f;
    static constexpr float transferShare = 0.8f;

    /** The thread is not started. A target that is empty, names a folder or lies in no
        existing folder, or an address that is not http or https, ends the job in Error
        before it connects. */
    DownloadJob (int id, juce::String name, const juce::String& urlText, juce::File targetFile);

    /** Message thread. Stops the thread by asking it to and waiting, sends no further report,
        and deletes the job's temporary file and an archive it moved to the target and did
        not unpack. */
    ~DownloadJob() override;

    /** Message thread, before the job starts. */
    void addListener (Listener* listener);

    /** The "DownloadProgress" value the page sees. Message thread. */
    choc::value::Value getState() const;

    int getId() const noexcept { return id; }
    const juce::String& getName() const noexcept { return name; }
    DownloadStatus getStatus() const noexcept { return statusIn (state.load()); }
    float getProgress() const noexcept { return progressIn (state.load()); }
    juce::int64 getBytesDownloaded() const noexcept { return bytesDownloaded.load(); }
    juce::int64 getTotalBytes() const noexcept { return totalBytes.load(); }

    /** Message thread, or while the thread is stopped. */
    const juce::File& getTargetFile() const noexcept { return targetFile; }

    /** Read once the job has reported since it was started. */
    const juce::File& getTempFile() const noexcept { return tempFile; }

    /** Whether the job has stopped for good or until asked again: Complete, Cancelled, Error,
        NoFreeSpace or Paused. Its thread may still be returning. */
    bool hasFinished() const noexcept;

    /** Paused, or an Error that the stored bytes can continue from. */
    bool canResume() const noexcept;

    /** Gives the job a fresh, empty temporary file, reports Queued and starts its thread.
        Does nothing (and returns false) while the thread runs. */
    bool startWithFreshTempFile();

    /** Reports Queued, clears the pause request and starts the thread again on the same
        temporary file, from the stored count. Only for a finished job whose thread has
        returned. */
    bool resume();

    /** Clears everything a run left for a new start from byte 0: deletes the temporary file
        and an archive the job moved to the target, clears both counts, the remembered entity
        tag and both requests, and moves the target into newFolder when that is not an empty
        File. Reports Retrying. Only while the thread is stopped. */
    void prepareRetry (const juce::File& newFolder);

    /** Any thread; acted on at the transfer loop's next check. */
    void requestPause() noexcept { pauseRequested = true; }
    void requestCancel() noexcept { cancelRequested = true; }

    /** Asks the thread to exit without waiting, so that several jobs can stop at once. */
    void requestStop();

    /** Stores the status and the progress together, then triggers a report. Any thread. */
    void setStatus (DownloadStatus newStatus, float newProgress);

    /** On the job's thread once the transfer is verified: checks the length, moves the file to
        the target and unpacks it there. */
    void finalizeDownload();

    /** Unpacks zipFile next to itself and deletes it. True when the archive had entries, the
        volumes had room and every allowed entry was unpacked and moved in; refused entries
        (links, absolute paths, paths that climb out) are skipped. The callback receives the
        fraction of entries handled, or -1 when a volume lacks room; it may be empty. */
    static bool decompressFile (const juce::File& zipFile,
                                const std::function<void (float)>& progressCallback);

    /** For tests: a shorter stall time, and a stand-in for the volumes' free space. Set before
        the job starts. */
    void setStallTimeoutSeconds (float seconds) noexcept { stallTimeoutSeconds = seconds; }
    void setFreeSpaceQuery (ArchiveUnpacker::FreeSpaceQuery query)
    {
        freeSpace = std::move (query);
    }

    /** For tests: hears every report as it is made, on the thread that makes it, before
        reports fold into one. Set before the job starts. */
    using ReportObserver = std::function<void (const DownloadJob&, DownloadStatus, float)>;
    void setReportObserver (ReportObserver observer) { reportObserver = std::move (observer); }

  private:
    enum class Connection
    {
        ready,
        failed,
        changed // the server's file changed under a range request: start again from byte 0
    };

    int bytesSinceLastUpdate = 0;
    juce::HeapBlock<char> buffer;
    juce::int64 lastDataTime = 0;
    std::atomic<float> stallTimeoutSeconds{defaultStallTimeoutSeconds};
    juce::ListenerList<Listener> listeners;

    const int id;
    const juce::String name;
    const juce::URL url;
    juce::File targetFile;
    juce::File tempFile;
    bool ownsTempFile = false;
    std::atomic<bool> ownsTarget{false}; // the archive this job moved to the target is there

    // The status in the upper half, the progress's bits in the lower: read as one, so that no
    // report pairs a status with the progress of another step.
    std::atomic<std::uint64_t> state{pack (DownloadStatus::Queued, 0.0f)};
    std::unique_ptr<juce::WebInputStream> stream;
    std::unique_ptr<juce::FileOutputStream> output;
    std::atomic<juce::int64> bytesDownloaded{0};
    std::atomic<juce::int64> totalBytes{0};
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> resumable{false}; // the last run's Error left bytes to continue from

    // The job's thread alone, or the message thread while it is stopped.
    juce::String knownETag;       // the first strong entity tag; names the stored bytes
    juce::int64 startOffset = 0;  // where this run's response begins
    bool restartFromZero = false; // the stored bytes cannot be trusted (digest, length)
    ArchiveUnpacker::FreeSpaceQuery freeSpace;
    ReportObserver reportObserver;

    static constexpr std::uint64_t pack (DownloadStatus s, float p) noexcept
    {
        return ((std::uint64_t) (std::uint32_t)s << 32) | std::bit_cast<std::uint32_t> (p);
    }
    static constexpr DownloadStatus statusIn (std::uint64_t packed) noexcept
    {
        return (DownloadStatus)(std::int32_t) (std::uint32_t) (packed >> 32);
    }
    static constexpr float progressIn (std::uint64_t packed) noexcept
    {
        return std::bit_cast<float> ((std::uint32_t)packed);
    }

    void run() override;
    void handleAsyncUpdate() override;

    bool hasUsableTarget() const;
    bool isHttpAddress() const;
    Connection connect();
    bool openOutput();
    bool transfer();
    void failTransfer();
    void verify();
    void finishRun (DownloadStatus finalStatus, float finalProgress, bool canContinue);
    void closeConnection();
    void deleteTempFile();
    bool computeDigest (juce::String& digest);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadJob)
};
