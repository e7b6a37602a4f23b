/*
 * Drives a DownloadManager against a local HTTP test server and checks job ids, the state handed
 * to the page, the order of reports, the rules for retry and resume, and stopping jobs that still
 * run. The usual path is to set the server's behaviour, queue a job, pump the message loop until
 * it settles, then compare status, files on disk and the requests the server saw. A job counts as
 * settled once its thread has returned and the last logged event equals its state. Tests that need
 * other job settings replace the fixture's manager before they queue anything.
 */
#include "DownloadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace download_testing;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;
using Behaviour = testing_support::HttpTestServer::Behaviour;

namespace
{
struct Manager : ::testing::Test, DownloadFixture
{
    // The server can be used here because the DownloadFixture base is built before this
    // constructor body runs.
    Manager() { server.serve ("/set.zip", fourEntryArchive()); }

    // Asks for bytes as well as the status, since Downloading alone would not show that data has
    // arrived. An unknown id gives false.
    bool isTransferring (int id) const
    {
        const auto* j = manager->getDownload (id);
        return j != nullptr && j->getStatus() == DownloadStatus::Downloading &&
               j->getBytesDownloaded() > 0;
    }
};

} // namespace

TEST_F (Manager, IdsCountTheJobsAndStartAgainAfterClearing)
{
    EXPECT_EQ (queue ("/set.zip", "one.zip"), 0);
    EXPECT_EQ (queue ("/set.zip", "two.zip"), 1);
    EXPECT_EQ (queue ("/set.zip", "three.zip"), 2);
    // Clearing also has to reset the id counter: the next job gets 0, not 3, although three ids
    // were given out.
    manager->clearDownloads();
    EXPECT_EQ (manager->getNumDownloads(), 0);
    EXPECT_EQ (queue ("/set.zip"), 0);
}

TEST_F (Manager, ListsEveryJobAsThePageSeesIt)
{
    EXPECT_EQ (manager->getDownloads().size(), 0u);
    EXPECT_TRUE (manager->getDownloads().isArray());

    // The query string is passed in but must not show in the state: the url member is compared
    // below with the address without ?token=1.
    const auto url = server.getUrl ("/set.zip") + "?token=1";
    manager->queueDownload ("Grand", url, (dir / "set.zip").getFullPathName());
    const auto list = manager->getDownloads();
    ASSERT_EQ (list.size(), 1u);
    const auto state = list[0];
    EXPECT_EQ (state.getObjectTypeName(), "DownloadProgress");
    // The names are compared by position, so adding, dropping or reordering a member of the state
    // fails here, and this list has to change with it.
    const std::vector<std::string> members{
        "id", "name", "url", "targetFile", "status", "bytesDownloaded", "totalBytes", "progress"};
    ASSERT_EQ (state.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ (state.getObjectMemberAt (i).name, members[i]);
    EXPECT_EQ (state["name"].getString(), "Grand");
    EXPECT_EQ (state["url"].getString(), server.getUrl ("/set.zip").toStdString());
    EXPECT_EQ (state["targetFile"].getString(), (dir / "set.zip").getFullPathName().toStdString());
}

TEST_F (Manager, AFullDownloadReportsItsStatusesInOrderAndEndsOnTheFinalState)
{
    const auto id = queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    ASSERT_EQ (job (id).getStatus(), DownloadStatus::Complete);

    // Reports may fold together, but never go back.
    const auto statuses = log.statusesOf (id);
    ASSERT_FALSE (statuses.empty());
    // Ranks run from 0 for Queued to 4 for Complete; a status outside that path, such as Error,
    // ranks 5. Equal neighbours pass, so repeated Downloading events are fine, and so do skipped
    // ranks.
    for (size_t i = 1; i < statuses.size(); ++i)
        EXPECT_LE (rankInFullDownload (statuses[i - 1]), rankInFullDownload (statuses[i]))
            << "event " << i;
    EXPECT_EQ (log.eventsOf (id).back(), job (id).getState());

    for (const auto* name : {"a.wav", "b.wav", "c.wav", "d.sm2"})
        EXPECT_TRUE ((dir / name).existsAsFile()) << name;
    manager->clearDownloads();
    EXPECT_TRUE ((dir / "a.wav").existsAsFile()) << "a complete job's files outlive it";
}

TEST_F (Manager, EveryReportAsMadeKeepsTheOrderAndStepsThroughTheUnpacking)
{
    std::mutex mutex;
    std::vector<Report> reports;

    // The old manager goes first, so two never exist side by side. The new one starts without
    // listeners, which is why the log is added again.
    manager.reset();
    auto settings = shortStall();
    // Reports are made on more than one thread, the first by the queueing call and the next by the
    // queue thread, so the mutex guards the vector.
    settings.reportObserver = [&] (const DownloadJob&, DownloadStatus s, float p)
    {
        const std::lock_guard lock (mutex);
        reports.push_back ({s, p});
    };
    manager = std::make_unique<DownloadManager> (settings);
    manager->addListener (&log);

    const auto id = queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));

    const std::lock_guard lock (mutex);
    expectFullDownloadReports (reports);
}

TEST_F (Manager, ASecondQueueOfTheSameAddressIsAJobOfItsOwn)
{
    const auto first = queue ("/set.zip", "first.zip");
    const auto second = queue ("/set.zip", "second.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, first));
    ASSERT_TRUE (waitUntilSettled (*manager, log, second));
    EXPECT_EQ (job (first).getStatus(), DownloadStatus::Complete);
    EXPECT_EQ (job (second).getStatus(), DownloadStatus::Complete);
    // Separate temporary files keep two transfers of one address from writing over each other.
    EXPECT_NE (job (first).getTempFile(), job (second).getTempFile());
}

namespace
{
// One row of the retry table. The folder comes from a function because the temporary directory it
// refers to exists only once the test body runs, after the table is built; moves says whether the
// job should end up in that directory.
struct RetryCase
{
    const char* name;
    juce::String (*folder) (const juce::File& other);
    bool moves;
};

juce::String noFolder (const juce::File&) { return {}; }
juce::String existingFolder (const juce::File& other) { return other.getFullPathName(); }
// Names a file that does exist, so existence alone must not be enough to accept the path.
juce::String aFile (const juce::File& other)
{
    return other.getChildFile ("file.txt").getFullPathName();
}
juce::String missing (const juce::File& other)
{
    return other.getChildFile ("missing").getFullPathName();
}
juce::String relativeFolder (const juce::File&) { return "other"; }

struct Retry : Manager, ::testing::WithParamInterface<RetryCase>
{
};
} // namespace

TEST_P (Retry, MovesTheTargetOnlyIntoAnExistingFolder)
{
    testing_support::TempDir other;
    writeFile (other / "file.txt", textBytes ("a file"));

    // A 404 brings the job to Error without unpacking anything, so an a.wav found later must come
    // from the retry.
    auto b = Behaviour();
    b.status = 404;
    const auto id = settledDownload (b);
    ASSERT_EQ (job (id).getStatus(), DownloadStatus::Error);

    // The fault has to be lifted before the retry, since the new request can go out as soon as the
    // job is queued again.
    server.setBehaviour ({});
    manager->retryDownload (id, GetParam().folder (other.getFile()));
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);

    // An unusable folder does not fail the retry: the job completes at its old target. When it
    // does move, it keeps the file name set.zip.
    const auto where = GetParam().moves ? other.getFile() : dir.getFile();
    EXPECT_EQ (job (id).getTargetFile(), where.getChildFile ("set.zip"));
    EXPECT_TRUE (where.getChildFile ("a.wav").existsAsFile());
    EXPECT_EQ (readFile (other / "file.txt"), textBytes ("a file"));
}

INSTANTIATE_TEST_SUITE_P (Table, Retry,
                          ::testing::Values (RetryCase{"WithoutFolder", noFolder, false},
                                             RetryCase{"IntoAFolder", existingFolder, true},
                                             RetryCase{"IntoAFile", aFile, false},
                                             RetryCase{"IntoAMissingFolder", missing, false},
                                             RetryCase{"IntoARelativePath", relativeFolder, false}),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Manager, RetryStartsFromByteZeroInAFreshTemporaryFile)
{
    auto b = Behaviour();
    // The archive is a little over 150000 bytes, so the cut comes near its end. One whole block of
    // 131072 bytes is kept; the 18928 bytes after it do not count.
    b.dropAtByte = 150000;
    const auto id = settledDownload (b);
    ASSERT_EQ (job (id).getBytesDownloaded(), 131072);
    const auto firstTemp = job (id).getTempFile();
    ASSERT_TRUE (firstTemp.existsAsFile());

    server.setBehaviour ({});
    manager->retryDownload (id);
    // Checked without pumping in between: the file has to be gone by the time retryDownload
    // returns.
    EXPECT_FALSE (firstTemp.exists()) << "the earlier temporary file is deleted";
    EXPECT_EQ (job (id).getBytesDownloaded(), 0);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
    EXPECT_NE (job (id).getTempFile(), firstTemp);
    // Index 1 is the retry's request, index 0 the dropped one. A resume would have asked from
    // 131072 here.
    EXPECT_EQ (rangeOfRequest (1), "bytes=0-");
    EXPECT_TRUE (temp.getContents().isEmpty());
}

TEST_F (Manager, ResumeAndRetryChangeNothingWhileTheJobRuns)
{
    server.setBehaviour (slowBehaviour());
    // 1500000 bytes make 92 chunks of 16384, so at 5 ms each the transfer lasts about half a
    // second, long enough for the calls below to land in it.
    server.serve ("/big.zip", buildZip ({{"big.wav", randomBytes (1500000, 5)}}));
    const auto id = queue ("/big.zip");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return isTransferring (id); }));

    testing_support::TempDir other;
    manager->resumeDownload (id);
    manager->retryDownload (id, other.getFile().getFullPathName());
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Downloading);
    // The other folder is a valid one, so an unchanged target shows that the whole call was
    // ignored, not just the restart.
    EXPECT_EQ (job (id).getTargetFile(), dir / "set.zip");

    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
    EXPECT_EQ (server.getNumRequests(), 1);
    EXPECT_TRUE ((dir / "big.wav").existsAsFile());
}

TEST_F (Manager, ResumeAndRetryOfAQueuedJobChangeNothing)
{
    auto b = Behaviour();
    b.status = 500;
    const auto id = settledDownload (b);
    manager->retryDownload (id);
    manager->retryDownload (id); // still waiting in the queue, or already running
    manager->resumeDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    // Gives an unwanted third request time to show up. Two are expected: the failed first run and
    // a single retry.
    pumpMessagesFor (100);
    EXPECT_EQ (server.getNumRequests(), 2);
}

TEST_F (Manager, NoFreeSpaceThenARetryIntoAnotherFolderCompletes)
{
    // Atomic because the value may be read on another thread than the one that changes it. It is
    // captured by reference, so the new amount set below also applies to the job that already
    // exists.
    std::atomic<juce::int64> freeBytes{10};
    manager.reset();
    auto settings = shortStall();
    settings.freeSpace = [&] (const juce::File&) { return freeBytes.load(); };
    manager = std::make_unique<DownloadManager> (settings);
    manager->addListener (&log);

    const auto id = queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::NoFreeSpace);
    EXPECT_FLOAT_EQ (job (id).getProgress(), 0.0f);
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (temp.getContents().isEmpty());

    testing_support::TempDir other;
    // The cast comes first because 1 << 40 does not fit a 32-bit int. The result is 1 TiB, far
    // more than the archive needs.
    freeBytes = (juce::int64)1 << 40;
    manager->retryDownload (id, other.getFile().getFullPathName());
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
    EXPECT_TRUE ((other / "a.wav").existsAsFile());
}

TEST_F (Manager, AJobDeletesOnlyTheArchiveItMovedToTheTarget)
{
    // The transfer itself succeeds and the page is moved to the target before the unpacking fails,
    // so progress stops at 0.8, where the unpacking steps begin.
    server.serve ("/page.html", textBytes ("<html>no archive</html>"));
    const auto id = queue ("/page.html", "set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Error);
    EXPECT_NEAR (job (id).getProgress(), 0.8f, 1e-6f);
    EXPECT_TRUE ((dir / "set.zip").existsAsFile()) << "no archive: it stays at the target";

    manager->resumeDownload (id);
    pumpMessagesFor (100);
    EXPECT_EQ (server.getNumRequests(), 1) << "nothing to resume once the file left the transfer";

    // This time clearing deletes the target, because the job itself put the file there.
    manager->clearDownloads();
    EXPECT_FALSE ((dir / "set.zip").exists());
    EXPECT_TRUE (temp.getContents().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Clearing and destroying while jobs run: under the sanitizers these show a job freed in use.

namespace
{
struct Busy : Manager
{
    // Runs after Manager's constructor, so /set.zip is served as well. The slow serving stays in
    // force until a test sets another behaviour.
    Busy() { serveBusyArchives (server); }

    void startThreeTransfers()
    {
        // Dropping the leading slash turns /one.zip into the file name one.zip. The wait below
        // relies on ids 0 to 2, so nothing may be queued before this is called.
        for (const auto* path : busyPaths)
            queue (path, juce::String (path).substring (1));
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return isTransferring (0) && isTransferring (1) && isTransferring (2); }));
    }

    void expectNothingLeft()
    {
        EXPECT_TRUE (temp.getContents().isEmpty());
        EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
};
} // namespace

TEST_F (Busy, ClearingDuringThreeTransfersWithTwoQueuedStopsAllAndSendsNothingMore)
{
    startThreeTransfers();

    // Queued and cleared in one go, so the queue thread may not have taken them yet.
    EXPECT_LT (secondsFor (
                   [&]
                   {
                       queue ("/set.zip", "four.zip");
                       queue ("/set.zip", "five.zip");
                       manager->clearDownloads();
                   }),
               stopBoundSeconds);
    EXPECT_EQ (manager->getNumDownloads(), 0);

    // A report posted before the clearing could still be waiting in the message loop. Counting now
    // and then pumping for 300 ms would reveal it.
    const auto reported = log.events.size();
    pumpMessagesFor (300);
    EXPECT_EQ (log.events.size(), reported) << "no job reports after clearing";
    expectNothingLeft();

    // The manager stays usable after clearing: ids start again at 0 and a new job runs until it
    // settles.
    EXPECT_EQ (queue ("/set.zip"), 0);
    ASSERT_TRUE (waitUntilSettled (*manager, log, 0));
}

TEST_F (Busy, DestroyingTheManagerWithJobsRunningStopsThem)
{
    startThreeTransfers();
    queue ("/set.zip", "four.zip");
    // The pumping that follows lets messages posted by the stopped jobs arrive while no manager
    // exists any more.
    EXPECT_LT (secondsFor ([&] { manager.reset(); }), stopBoundSeconds);
    pumpMessagesFor (100);
    expectNothingLeft();
}

TEST_F (Busy, ClearingWhileJobsAreUnpackingStopsThem)
{
    // Undoes the slow serving, so the transfers are soon over. The archives keep their 4 MB, which
    // gives the unpacking enough length to be caught.
    server.setBehaviour ({});
    for (int i = 0; i < 3; ++i)
        queue ("/one.zip", "set" + juce::String (i) + ".zip");
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            // One job caught unpacking is enough; the others may be at another stage at that
            // moment.
            for (int i = 0; i < 3; ++i)
                if (job (i).getStatus() == DownloadStatus::Extracting)
                    return true;
            return false;
        }));
    EXPECT_LT (secondsFor ([&] { manager->clearDownloads(); }), stopBoundSeconds);
    const auto reported = log.events.size();
    pumpMessagesFor (200);
    EXPECT_EQ (log.events.size(), reported);
    // The target folder is not expected to be empty, since a job that completed before the
    // clearing keeps its files there.
    EXPECT_TRUE (temp.getContents().isEmpty()) << "no extraction folder stays";
}
