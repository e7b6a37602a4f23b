#pragma once

#include <cstdint>

/** Where a download stands; the page receives it as its number. */
enum class DownloadStatus : std::int32_t
{
    Queued = 0,      // waiting in the queue, or about to start
    Downloading = 1, // the transfer runs
    Extracting = 2,  // moved to the target and being unpacked
    Complete = 3,    // unpacked; the job's files outlive the job
    Cancelled = 4,   // stopped by a cancel request or because the job is being destroyed
    Error = 5,       // connection, temporary file, transfer, length, digest, move or unpacking
    Retrying = 6,    // put back into the queue by a retry
    NoFreeSpace = 7, // a volume lacks room for the unpacked files
    Paused = 8,      // stopped by a pause request; resumable
    Verifying = 9    // every byte received; the digest is being computed
};
