/*
 * Runs one download on its own thread: it requests the file over HTTP, stores it in a temporary
 * file, checks size and, where the ETag allows, MD5, then moves it to the target and unpacks it
 * there. Byte counts, the known ETag and the temporary file outlive a run, so a paused or broken
 * transfer can continue with a range request. Status and progress change through setStatus(),
 * which reports to listeners asynchronously. Two ownership flags decide which files are deleted
 * with the job: the temporary file until it is moved, then the target until the archive is gone or
 * unpacked.
 */
#include "DownloadJob.h"

#include "FreshTempPaths.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>

namespace
{
// Spaces and control characters fail, so a text that passes cannot break a header line. An empty
// text passes, which is why isStrongETag tests for that separately.
bool isVisibleAscii (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

// Weak tags name a file only loosely; a tag we would send back must fit in a header.
bool isStrongETag (const juce::String& tag)
{
    return tag.isNotEmpty() && ! tag.startsWith ("W/") && isVisibleAscii (tag);
}

bool isQuoted (const juce::String& tag)
{
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    return tag.length() > 1 && tag.startsWithChar ('"') && tag.endsWithChar ('"');
}

// The MD5 digest a tag names: 32 hex digits once the quotes around them are gone.
juce::String digestInETag (const juce::String& tag)
{
    // A tag of 32 hex digits followed by "-2" is too long and yields nothing, so such a file is
    // not checked by digest.
    const auto inner = tag.trimCharactersAtStart ("\"").trimCharactersAtEnd ("\"");
    return inner.length() == 32 && inner.containsOnly ("0123456789abcdefABCDEF") ? inner
                                                                                 : juce::String();
}

// Decimal digits only, short enough not to overflow; -1 otherwise.
juce::int64 parseCount (const juce::String& text)
{
    // The largest accepted value, eighteen nines, is still below the 64-bit limit of about
    // 9.22e18.
    const auto digits = text.trim();
    if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
        return -1;
    return digits.getLargeIntValue();
}

// The first byte of a "bytes first-last/total" reply, or -1.
juce::int64 rangeStart (const juce::String& contentRange)
{
    const auto text = contentRange.trim();
    if (! text.startsWithIgnoreCase ("bytes "))
        return -1;
    return parseCount (text.substring (6).upToFirstOccurrenceOf ("-", false, false));
}

// Feeds the digest in large blocks and ends it early once the thread is asked to exit.
class StoppableReader : public juce::InputStream
{
  public:
    StoppableReader (juce::InputStream& s, const juce::Thread& t, char* b, int size)
        : source (s), thread (t), block (b), blockSize (size)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    // Bytes still held in the block count as unread, even when the source has reached its end.
    bool isExhausted() override { return available == 0 && source.isExhausted(); }
    juce::int64 getPosition() override { return position; }
    // Refused, because moving would leave the buffered bytes and the position out of step with the
    // source.
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        // Reading nothing looks like the end of the data to MD5, which then returns a digest of a
        // part. computeDigest() discards it by asking the thread again.
        if (thread.threadShouldExit())
            return 0;

        if (available == 0)
        {
            offset = 0;
            // A read error, reported as a negative count, is treated as the end of the data.
            available = std::max (0, source.read (block, blockSize));
        }

        const auto count = std::min (available, maxBytes);
        std::memcpy (destination, block + offset, (size_t)count);
        offset += count;
        available -= count;
        position += count;
        return count;
    }

  private:
    juce::InputStream& source;
    const juce::Thread& thread;
    char* block;
    int blockSize;
    int offset = 0, available = 0;
    juce::int64 position = 0;
};
} // namespace

DownloadJob::DownloadJob (int jobId, juce::String jobName, const juce::String& urlText,
                          juce::File target)
    : juce::Thread ("DownloadJob"), buffer (bufferBytes), id (jobId), name (std::move (jobName)),
      url (urlText), targetFile (std::move (target))
{
}

DownloadJob::~DownloadJob()
{
    // The order matters: the thread has to end before its streams and files are touched, and a
    // pending update is cancelled so that it cannot reach a destroyed job. Streams are closed
    // before their files are deleted.
    requestStop();
    waitForThreadToExit (-1);
    cancelPendingUpdate();
    closeConnection();

    // True while the target is a downloaded archive that was moved into place but neither unpacked
    // nor deleted.
    if (ownsTarget)
        targetFile.deleteFile();
    deleteTempFile();
}

void DownloadJob::addListener (Listener* listener) { listeners.add (listener); }

choc::value::Value DownloadJob::getState() const
{
    // Loaded once, so that the status and progress sent belong to the same report.
    const auto current = state.load();
    return choc::value::createObject (
        "DownloadProgress", "id", (std::int32_t)id, "name", name.toStdString(), "url",
        url.toString (false).toStdString(), "targetFile",
        targetFile.getFullPathName().toStdString(), "status", (std::int32_t)statusIn (current),
        "bytesDownloaded", (std::int64_t)bytesDownloaded.load(), "totalBytes",
        (std::int64_t)totalBytes.load(), "progress", progressIn (current));
}

bool DownloadJob::hasFinished() const noexcept
{
    switch (getStatus())
    {
    case DownloadStatus::Complete:
    case DownloadStatus::Cancelled:
    case DownloadStatus::Error:
    case DownloadStatus::NoFreeSpace:
    // Paused counts as finished because its run has ended; resume() starts the thread anew.
    case DownloadStatus::Paused:
        return true;
    default:
        return false;
    }
}

bool DownloadJob::canResume() const noexcept
{
    const auto current = getStatus();
    return current == DownloadStatus::Paused || (current == DownloadStatus::Error && resumable);
}

bool DownloadJob::startWithFreshTempFile()
{
    if (isThreadRunning())
        return false;

    deleteTempFile();
    tempFile = fresh_temp_paths::createFile (".tmp");
    // Without a file the job still starts, and openOutput() then fails the run.
    ownsTempFile = tempFile != juce::File();
    // Set before the thread starts, otherwise it could overwrite the Downloading status set by
    // run().
    setStatus (DownloadStatus::Queued, 0.0f);
    return startThread (Priority::normal);
}

bool DownloadJob::resume()
{
    if (isThreadRunning() || ! canResume())
        return false;

    setStatus (DownloadStatus::Queued, 0.0f);
    // Must be cleared before the thread starts, or transfer() would leave its loop at once and the
    // job would be paused again.
    pauseRequested = false;
    return startThread (Priority::normal);
}

void DownloadJob::prepareRetry (const juce::File& newFolder)
{
    jassert (! isThreadRunning());

    // exchange reads and clears the flag in one step, so the leftover archive is deleted once.
    // This must come before targetFile changes, or the wrong path would be deleted.
    if (ownsTarget.exchange (false))
        targetFile.deleteFile();
    deleteTempFile();

    if (newFolder != juce::File())
        targetFile = newFolder.getChildFile (targetFile.getFileName());

    // Puts the job back to a state with nothing received. No temporary file exists after this;
    // startWithFreshTempFile() makes the next one and starts the thread.
    bytesDownloaded = 0;
    totalBytes = 0;
    knownETag.clear();
    restartFromZero = false;
    resumable = false;
    pauseRequested = false;
    cancelRequested = false;
    setStatus (DownloadStatus::Retrying, 0.0f);
}

void DownloadJob::requestStop()
{
    // The notify ends a wait in transfer() early, so the thread sees the request without sitting
    // out the delay.
    signalThreadShouldExit();
    notify();
}

void DownloadJob::setStatus (DownloadStatus newStatus, float newProgress)
{
    // Both values go into one atomic, so a reader on another thread cannot see a new status with
    // an old progress. The observer is called right here on the calling thread, the listeners
    // later.
    state = pack (newStatus, newProgress);
    if (reportObserver)
        reportObserver (*this, newStatus, newProgress);
    triggerAsyncUpdate();
}

void DownloadJob::handleAsyncUpdate()
{
    // Several changes may be merged into one callback, so listeners should read the current state
    // rather than count calls.
    listeners.call ([this] (Listener& l) { l.statusChanged (*this); });
}

void DownloadJob::run()
{
    resumable = false;
    bytesSinceLastUpdate = 0;
    setStatus (DownloadStatus::Downloading, 0.0f);

    if (! hasUsableTarget() || ! isHttpAddress())
        return finishRun (DownloadStatus::Error, 0.0f, false);

    // A file shorter than the count has lost bytes and cannot be continued. A longer one is fine,
    // as openOutput() cuts it at the start offset.
    if (restartFromZero || tempFile.getSize() < bytesDownloaded.load())
    {
        bytesDownloaded = 0;
        totalBytes = 0;
        knownETag.clear();
        restartFromZero = false;
    }

    auto connection = connect();
    // One more attempt is enough: with the count at 0 the reply can only begin at 0, and connect()
    // reports a change only for a later beginning.
    if (connection == Connection::changed)
    {
        bytesDownloaded = 0;
        totalBytes = 0;
        knownETag.clear();
        connection = connect();
    }

    if (connection != Connection::ready)
    {
        closeConnection();
        return finishRun (DownloadStatus::Error, 0.0f, true);
    }

    if (! openOutput())
    {
        closeConnection();
        return finishRun (DownloadStatus::Error, -1.0f, true);
    }

    // transfer() has already reported its failure, so a second finishRun() here would overwrite
    // it.
    if (! transfer())
        return;

    if (pauseRequested)
        return finishRun (DownloadStatus::Paused, getProgress(), true);
    if (cancelRequested || threadShouldExit())
        return finishRun (DownloadStatus::Cancelled, 0.0f, false);
    if (bytesDownloaded.load() < totalBytes.load())
        return finishRun (DownloadStatus::Error, getProgress(), true);

    verify();
}

bool DownloadJob::hasUsableTarget() const
{
    return targetFile != juce::File() && ! targetFile.isDirectory() &&
           targetFile.getParentDirectory().isDirectory();
}

bool DownloadJob::isHttpAddress() const
{
    const auto address = url.toString (false);
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

DownloadJob::Connection DownloadJob::connect()
{
    closeConnection();

    // Sent on every request, the first too; If-Range makes a server whose file changed send
    // all of it rather than a range of the new file.
    const auto offset = bytesDownloaded.load();
    // With 1000 bytes stored this asks for "bytes=1000-", and on a first run for "bytes=0-".
    juce::String headers ("Range: bytes=" + juce::String (offset) + "-");
    // If-Range needs the quoted form. A strong tag without quotes is still kept, for the
    // comparison with the reply's tag below.
    if (isQuoted (knownETag))
        headers << "\r\nIf-Range: " << knownETag;

    stream = std::make_unique<juce::WebInputStream> (url, false);
    stream->withExtraHeaders (headers).withConnectionTimeout (connectionTimeoutMs);

    // A reply whose connection broke right after it may already report an error: what it
    // sent before still counts, so only a missing reply fails here.
    if (! stream->connect (nullptr) || stream->getStatusCode() <= 0)
        return Connection::failed;

    const auto reply = stream->getResponseHeaders();
    const auto tag = reply["ETag"].trim();

    juce::int64 begin = -1;
    const auto code = stream->getStatusCode();
    // 200 means the whole file is coming whatever was asked, so stored bytes are overwritten from
    // 0. A 206 counts only if it starts exactly at the offset, since any other start would
    // misplace the data.
    if (code == 200)
        begin = 0;
    else if (code == 206 && rangeStart (reply["Content-Range"]) == offset)
        begin = offset;
    else
        return Connection::failed;

    if (begin > 0 && isStrongETag (tag) && knownETag.isNotEmpty() && tag != knownETag)
        return Connection::changed;

    auto total = totalBytes.load();
    if (begin == 0 || total <= 0)
    {
        // Without a length the end of the file cannot be told from a dropped connection.
        const auto length = parseCount (reply["Content-Length"]);
        if (length <= 0)
            return Connection::failed;
        // Content-Length covers just the part being sent: starting at 1000 with a length of 500
        // makes a total of 1500. A continued download whose total is known keeps it.
        total = begin + length;
    }

    // A whole file brings its own tag, and without a strong one the old tag is dropped, since it
    // described earlier content. A partial reply can only fill in a missing tag.
    if (isStrongETag (tag) && (begin == 0 || knownETag.isEmpty()))
        knownETag = tag;
    else if (begin == 0)
        knownETag.clear();

    startOffset = begin;
    bytesDownloaded = begin;
    totalBytes = total;
    return Connection::ready;
}

bool DownloadJob::openOutput()
{
    if (tempFile == juce::File())
        return false;

    // The stream opens an existing file at its end, so it is moved to the start offset first.
    // truncate() then cuts there, dropping bytes beyond the part being continued.
    output = std::make_unique<juce::FileOutputStream> (tempFile, bufferBytes);
    if (output->failedToOpen() || ! output->setPosition (startOffset) ||
        output->truncate().failed())
    {
        output.reset();
        return false;
    }
    return true;
}

bool DownloadJob::transfer()
{
    lastDataTime = juce::Time::currentTimeMillis();

    while (bytesDownloaded.load() < totalBytes.load() && ! threadShouldExit() &&
           ! cancelRequested && ! pauseRequested)
    {
        const auto stored = bytesDownloaded.load();
        // Limited to the bytes still missing, so the count cannot pass the total, and to the
        // buffer size, so the cast to int holds.
        const auto wanted = (int)std::min ((juce::int64)bufferBytes, totalBytes.load() - stored);
        const auto numRead = stream->read (buffer.get(), wanted);
        if (numRead < 0)
            return failTransfer(), false;

        const auto now = juce::Time::currentTimeMillis();
        if (numRead > 0)
        {
            lastDataTime = now;
            if (! output->setPosition (stored) || ! output->write (buffer.get(), (size_t)numRead))
                return failTransfer(), false;

            // Raised only after the write succeeded, so the count does not include bytes that were
            // not accepted by the output.
            bytesDownloaded = stored + numRead;
            bytesSinceLastUpdate += numRead;

            // Kept until a report goes out, so that writes of exactly the threshold still report.
            if (bytesSinceLastUpdate > reportAfterBytes)
            {
                // Scaled by transferShare, which leaves the rest of the progress range to the
                // unpacking.
                setStatus (getStatus(), (float)bytesDownloaded.load() / (float)totalBytes.load() *
                                            transferShare);
                // The remainder carries over: after two and a half thresholds' worth of bytes, one
                // report goes out and half a threshold stays counted.
                bytesSinceLastUpdate %= reportAfterBytes;
            }
        }

        // The stream may hold bytes that arrived before its connection broke: those count, and
        // the error only once a read comes back short.
        if (numRead < wanted && stream->isError())
            return failTransfer(), false;

        if (numRead == 0)
        {
            // Measured from the last data received, not from the start, so a slow transfer that
            // keeps delivering does not time out.
            if ((float)(now - lastDataTime) / 1000.0f > stallTimeoutSeconds.load())
                return failTransfer(), false;
            wait (emptyReadWaitMs);
        }
    }

    // Write errors can surface as late as the flush, so the status is checked before the file is
    // accepted as received.
    output->flush();
    if (output->getStatus().failed())
        return failTransfer(), false;

    // Closes the output as well, so that the file can be measured, read and moved by verify().
    closeConnection();
    return true;
}

void DownloadJob::failTransfer()
{
    // The file keeps every byte received; the next run asks again from a whole block, and
    // writes over what is past it.
    if (output != nullptr)
    {
        output->flush();
        output->truncate();
    }
    closeConnection();
    // Integer division rounds down: 2.7 buffers become exactly 2. The file is then longer than the
    // count, which run() accepts.
    bytesDownloaded = bytesDownloaded.load() / bufferBytes * bufferBytes;
    finishRun (DownloadStatus::Error, -1.0f, true);
}

void DownloadJob::verify()
{
    setStatus (DownloadStatus::Verifying, getProgress());

    // Resumed bytes sit where the counts say, or the file cannot be trusted.
    if (tempFile.getSize() != totalBytes.load())
    {
        // The next run starts over, since continuing would keep the bad bytes. The job still
        // counts as resumable.
        restartFromZero = true;
        return finishRun (DownloadStatus::Error, getProgress(), true);
    }

    const auto expected = digestInETag (knownETag);
    if (expected.isNotEmpty())
    {
        juce::String digest;
        // False means the thread was asked to stop, not that the digest differs.
        if (! computeDigest (digest))
            return finishRun (DownloadStatus::Cancelled, 0.0f, false);

        if (! digest.equalsIgnoreCase (expected))
        {
            restartFromZero = true;
            return finishRun (DownloadStatus::Error, getProgress(), true);
        }
    }

    finalizeDownload();
}

bool DownloadJob::computeDigest (juce::String& digest)
{
    juce::FileInputStream file (tempFile);
    // If the file cannot be opened the digest stays empty, so verify() sees a mismatch and has the
    // next run start from 0.
    if (! file.openedOk())
        return ! threadShouldExit();

    // The transfer buffer is free again by now, so it serves as the block for reading.
    StoppableReader reader (file, *this, buffer.get(), bufferBytes);
    digest = juce::MD5 (reader).toHexString();
    return ! threadShouldExit();
}

void DownloadJob::finalizeDownload()
{
    {
        // The inner scope closes this stream before the file is moved.
        juce::FileInputStream in (tempFile);
        if (in.failedToOpen() || in.getTotalLength() != totalBytes.load())
        {
            deleteTempFile();
            return finishRun (DownloadStatus::Error, 0.0f, false);
        }
    }

    setStatus (DownloadStatus::Extracting, transferShare);
    if (! tempFile.moveFileTo (targetFile))
        return finishRun (DownloadStatus::Error, 0.0f, false);

    // Ownership passes from the temporary file to the target. If the move fails, the job keeps
    // owning the temporary file and deletes it later.
    ownsTempFile = false;
    ownsTarget = true;
    triggerAsyncUpdate();

    ArchiveUnpacker unpacker ({[this] (float p)
                               {
                                   // The unpacker's -1 means a volume lacks room. Other values
                                   // fill the range above transferShare: with a share of 0.8, a
                                   // value of 0.5 would be reported as 0.9.
                                   if (p < 0.0f)
                                       setStatus (DownloadStatus::NoFreeSpace, 0.0f);
                                   else
                                       setStatus (DownloadStatus::Extracting,
                                                  transferShare + p * (1.0f - transferShare));
                               },
                               [this] { return threadShouldExit(); }, freeSpace});
    const auto outcome = unpacker.unpack (targetFile);
    // After a successful unpack the archive is given up even if it could not be deleted, so it
    // then stays in place when the job is destroyed.
    if (unpacker.hasDeletedArchive() || outcome == ArchiveUnpacker::Outcome::unpacked)
        ownsTarget = false;

    switch (outcome)
    {
    case ArchiveUnpacker::Outcome::unpacked:
        return finishRun (DownloadStatus::Complete, 1.0f, false);
    case ArchiveUnpacker::Outcome::noFreeSpace:
        return finishRun (DownloadStatus::NoFreeSpace, 0.0f, false);
    case ArchiveUnpacker::Outcome::cancelled:
        return finishRun (DownloadStatus::Cancelled, 0.0f, false);
    // The archive is not worth another transfer request from the same point, so these outcomes are
    // not resumable.
    case ArchiveUnpacker::Outcome::noEntries:
    case ArchiveUnpacker::Outcome::failed:
        return finishRun (DownloadStatus::Error, getProgress(), false);
    }
}

bool DownloadJob::decompressFile (const juce::File& zipFile,
                                  const std::function<void (float)>& progressCallback)
{
    // Runs on the calling thread with no way to stop it, and asks the volumes themselves for free
    // space. The zip file is deleted on success as in a download.
    ArchiveUnpacker unpacker ({progressCallback, {}, {}});
    return unpacker.unpack (zipFile) == ArchiveUnpacker::Outcome::unpacked;
}

void DownloadJob::finishRun (DownloadStatus finalStatus, float finalProgress, bool canContinue)
{
    // Set before the status, so whoever sees the final status and asks canResume() gets the answer
    // for this run.
    resumable = canContinue;
    setStatus (finalStatus, finalProgress);
}

void DownloadJob::closeConnection()
{
    // Resetting an empty pointer does nothing, so this can be called whether or not a connection
    // or file is open.
    output.reset();
    stream.reset();
}

void DownloadJob::deleteTempFile()
{
    if (ownsTempFile)
        tempFile.deleteFile();
    // Cleared even when the deletion fails, so the path is not tried again.
    ownsTempFile = false;
}
