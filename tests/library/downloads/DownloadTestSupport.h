#pragma once

#include "library/downloads/DownloadManager.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

// Shared by the download tests; header-only, as each test folder builds only its *Test.cpp.
namespace download_testing
{
/** Bytes that no compressor shrinks, the same for the same seed. */
inline juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (size);
    random.fillBitsRandomly (bytes.getData(), size);
    return bytes;
}

inline juce::MemoryBlock textBytes (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

struct ZipEntrySpec
{
    juce::String name;
    juce::MemoryBlock data;
};

/** A real archive through JUCE's builder; level 0 stores the entries as they are. */
inline juce::MemoryBlock buildZip (const std::vector<ZipEntrySpec>& entries,
                                   int compressionLevel = 0)
{
    // The entries outlive the builder's writing, so its streams need no copies.
    juce::ZipFile::Builder builder;
    for (const auto& entry : entries)
        builder.addEntry (
            new juce::MemoryInputStream (entry.data.getData(), entry.data.getSize(), false),
            compressionLevel, entry.name, juce::Time (2024, 0, 2, 3, 4, 5));
    juce::MemoryBlock archive;
    juce::MemoryOutputStream out (archive, false);
    builder.writeToStream (out, nullptr);
    out.flush();
    return archive;
}

/** What JUCE's builder cannot write, byte by byte: a stored entry, optionally a symbolic link
    (its data is then the link's target), with a declared size that may lie. */
struct RawZipEntry
{
    juce::String name;
    juce::MemoryBlock data;
    bool symbolicLink = false;
    juce::int64 declaredSize = -1; // the uncompressed size it claims; -1: the data's size
};

inline juce::MemoryBlock writeRawZip (const std::vector<RawZipEntry>& entries)
{
    juce::MemoryBlock archive;
    juce::MemoryOutputStream out (archive, false);
    juce::MemoryOutputStream directory;

    const auto writeSizes = [] (juce::OutputStream& s, const RawZipEntry& e)
    {
        const auto crc =
            (int)::crc32 (0, static_cast<const Bytef*> (e.data.getData()), (uInt)e.data.getSize());
        const auto declared = e.declaredSize >= 0 ? e.declaredSize : (juce::int64)e.data.getSize();
        s.writeInt (crc);
        s.writeInt ((int)e.data.getSize());
        s.writeInt ((int)declared);
        s.writeShort ((short)e.name.getNumBytesAsUTF8());
        s.writeShort (0); // extra field
    };

    for (const auto& e : entries)
    {
        const auto offset = (int)out.getPosition();
        out.writeInt (0x04034b50);
        out.writeShort (20);      // version needed
        out.writeShort (1 << 11); // UTF-8 names
        out.writeShort (0);       // stored
        out.writeShort (0);       // time
        out.writeShort (0x5821);  // date: 2024-01-01
        writeSizes (out, e);
        out.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
        out.write (e.data.getData(), e.data.getSize());

        directory.writeInt (0x02014b50);
        directory.writeShort (0x031e); // made on Unix, so the attributes carry the file type
        directory.writeShort (20);
        directory.writeShort (1 << 11);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x5821);
        writeSizes (directory, e);
        directory.writeShort (0); // comment
        directory.writeShort (0); // disk
        directory.writeShort (0); // internal attributes
        directory.writeInt ((int)(e.symbolicLink ? 0xA1FF0000u : 0x81A40000u));
        directory.writeInt (offset);
        directory.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
    }

    const auto directoryStart = (int)out.getPosition();
    out.write (directory.getData(), directory.getDataSize());
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short)entries.size());
    out.writeShort ((short)entries.size());
    out.writeInt ((int)directory.getDataSize());
    out.writeInt (directoryStart);
    out.writeShort (0);
    out.flush();
    return archive;
}

inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& content)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (content.getData(), content.getSize());
    return file;
}

inline juce::MemoryBlock readFile (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}

/** The system's temporary folder (TMPDIR) points at a fresh folder while this lives, so what
    downloads leave there can be seen. Made before any thread of the test starts. */
class TempFolderOverride
{
  public:
    TempFolderOverride()
    {
        if (const auto* current = std::getenv ("TMPDIR"))
        {
            hadValue = true;
            previous = current;
        }
        ::setenv ("TMPDIR", dir.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~TempFolderOverride()
    {
        if (hadValue)
            ::setenv ("TMPDIR", previous.c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    const juce::File& getFile() const noexcept { return dir.getFile(); }

    /** Everything left in the folder, below it too, links not followed. */
    juce::Array<juce::File> getContents() const
    {
        return dir.getFile().findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                             juce::File::FollowSymlinks::no);
    }

  private:
    testing_support::TempDir dir;
    bool hadValue = false;
    std::string previous;

    JUCE_DECLARE_NON_COPYABLE (TempFolderOverride)
};

inline DownloadStatus statusIn (const choc::value::ValueView& state)
{
    return (DownloadStatus)state["status"].getInt32();
}

/** Slow enough to act on mid-transfer: 16 KiB every 5 ms, about 3 MB/s, so a few megabytes
    stay in transfer for a second or so. */
inline testing_support::HttpTestServer::Behaviour slowBehaviour()
{
    testing_support::HttpTestServer::Behaviour b;
    b.chunkBytes = 16384;
    b.chunkDelayMs = 5;
    return b;
}

/** Three audio files and a mapping: the unpacking reports four steps. */
inline juce::MemoryBlock fourEntryArchive()
{
    return buildZip ({{"a.wav", randomBytes (50000, 1)},
                      {"b.wav", randomBytes (50000, 2)},
                      {"c.wav", randomBytes (50000, 3)},
                      {"d.sm2", textBytes ("{}")}});
}

/** "/one.zip", "/two.zip" and "/three.zip", 4 MB each, served slowly; each unpacks to its
    name with ".wav". */
constexpr const char* busyPaths[] = {"/one.zip", "/two.zip", "/three.zip"};

inline void serveBusyArchives (testing_support::HttpTestServer& server)
{
    server.setBehaviour (slowBehaviour());
    for (const auto* path : busyPaths)
        server.serve (path, buildZip ({{juce::String (path).substring (1) + ".wav",
                                        randomBytes (4000000, 7)}}));
}

/** How long clearing or destroying with jobs running may take at most. */
constexpr double stopBoundSeconds = 15.0;

inline double secondsFor (const std::function<void()>& action)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    action();
    return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
}

/** Where a status stands in one full download; reports may fold together, never go back. */
inline int rankInFullDownload (DownloadStatus s)
{
    const DownloadStatus order[] = {DownloadStatus::Queued, DownloadStatus::Downloading,
                                    DownloadStatus::Verifying, DownloadStatus::Extracting,
                                    DownloadStatus::Complete};
    return (int)(std::find (std::begin (order), std::end (order), s) - std::begin (order));
}

/** One report as it was made, before reports fold. */
struct Report
{
    DownloadStatus status;
    float progress;
};

/** The reports as made of one full download of fourEntryArchive: Queued from queueing, Queued
    from the queue thread, then never back, a transfer within its share, and the unpacking in
    its steps from 0.8 to 1.0, Complete last. */
inline void expectFullDownloadReports (const std::vector<Report>& reports)
{
    ASSERT_GE (reports.size(), 2u);
    EXPECT_EQ (reports[0].status, DownloadStatus::Queued) << "from queueing";
    EXPECT_EQ (reports[1].status, DownloadStatus::Queued) << "from the queue thread";
    std::vector<float> unpacking;
    for (size_t i = 1; i < reports.size(); ++i)
    {
        EXPECT_LE (rankInFullDownload (reports[i - 1].status),
                   rankInFullDownload (reports[i].status))
            << "report " << i;
        const auto [status, p] = reports[i];
        if (status == DownloadStatus::Downloading)
        {
            EXPECT_LE (p, DownloadJob::transferShare);
        }
        const auto unpackingStep =
            status == DownloadStatus::Extracting || status == DownloadStatus::Complete;
        if (unpackingStep && (unpacking.empty() || unpacking.back() != p))
            unpacking.push_back (p);
    }
    EXPECT_EQ (reports.back().status, DownloadStatus::Complete);
    const std::vector<float> expected{0.8f, 0.85f, 0.9f, 0.95f, 1.0f};
    ASSERT_EQ (unpacking.size(), expected.size());
    for (size_t i = 0; i < unpacking.size(); ++i)
        EXPECT_NEAR (unpacking[i], expected[i], 1e-6f) << "step " << i;
}

/** Every report a manager sends, as the page would see it, on the message thread. */
struct EventLog : DownloadManager::Listener
{
    std::vector<choc::value::Value> events;

    void downloadProgressUpdated (const DownloadJob& job) override
    {
        events.push_back (job.getState());
    }

    std::vector<choc::value::Value> eventsOf (int id) const
    {
        std::vector<choc::value::Value> found;
        for (const auto& e : events)
            if (e["id"].getInt32() == id)
                found.push_back (e);
        return found;
    }

    std::vector<DownloadStatus> statusesOf (int id) const
    {
        std::vector<DownloadStatus> found;
        for (const auto& e : eventsOf (id))
            found.push_back (statusIn (e));
        return found;
    }
};

/** Pumps the message loop until the job has stopped (finished, its thread returned) and its
    last report has arrived. */
inline bool waitUntilSettled (const DownloadManager& manager, const EventLog& log, int id,
                              int timeoutMs = 20000)
{
    return testing_support::pumpMessagesUntil (
        [&]
        {
            const auto* job = manager.getDownload (id);
            if (job == nullptr || ! job->hasFinished() || job->isThreadRunning())
                return false;
            const auto events = log.eventsOf (id);
            return ! events.empty() && events.back() == job->getState();
        },
        timeoutMs);
}

inline bool waitForStatus (const DownloadManager& manager, int id, DownloadStatus status,
                           int timeoutMs = 20000)
{
    return testing_support::pumpMessagesUntil (
        [&]
        {
            const auto* job = manager.getDownload (id);
            return job != nullptr && job->getStatus() == status;
        },
        timeoutMs);
}

/** A folder to download into, a temporary folder to watch, a server, and a manager whose
    reports are logged; the manager goes before the server, the temporary folder last. */
struct DownloadFixture
{
    testing_support::TempDir dir;
    TempFolderOverride temp;
    testing_support::HttpTestServer server;
    EventLog log;
    std::unique_ptr<DownloadManager> manager;

    static constexpr float stallSeconds = 0.5f;

    static DownloadManager::JobSettings shortStall()
    {
        DownloadManager::JobSettings settings;
        settings.stallTimeoutSeconds = stallSeconds;
        return settings;
    }

    explicit DownloadFixture (DownloadManager::JobSettings settings = shortStall())
        : manager (std::make_unique<DownloadManager> (std::move (settings)))
    {
        manager->addListener (&log);
    }

    ~DownloadFixture()
    {
        if (manager != nullptr)
            manager->removeListener (&log);
        manager.reset();
    }

    int queue (const juce::String& path, const juce::String& fileName = "set.zip")
    {
        return manager->queueDownload (fileName, server.getUrl (path),
                                       (dir / fileName).getFullPathName());
    }

    /** Serves with the behaviour given, queues path into dir / "set.zip" and waits for the
        job to settle. */
    int settledDownload (const testing_support::HttpTestServer::Behaviour& behaviour,
                         const juce::String& path = "/set.zip")
    {
        server.setBehaviour (behaviour);
        const auto id = queue (path);
        EXPECT_TRUE (waitUntilSettled (*manager, log, id));
        return id;
    }

    const DownloadJob& job (int id) const { return *manager->getDownload (id); }

    juce::String rangeOfRequest (int index) const
    {
        return server.getRequests().at ((size_t)index).getHeader ("Range");
    }
};
} // namespace download_testing
