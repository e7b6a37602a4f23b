/*
 * Tests the downloads as a page sees them: calls go in by function name with JSON arguments
 * through a recording connection, and the progress events sent back are collected and compared
 * with the listed jobs. A processor owns the attachment, and a local HTTP server supplies the
 * archives, slowly or with errors where a test needs that. Jobs run in the background, so tests
 * queue a download, pump the message loop until the job has settled, and only then check states,
 * requests and files. Reports are also recorded as the jobs make them, under a mutex and apart
 * from the page's events.
 */
#include "library/downloads/DownloadAttachment.h"

#include "DownloadTestSupport.h"

#include "tests/support/ConnectedProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace download_testing;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;
using Behaviour = testing_support::HttpTestServer::Behaviour;

namespace
{
// Calls the connection evaluates under any other name are not collected as events.
constexpr const char* progressEvent = "window.ui.downloadProgressUpdated";

// Escapes as well as quotes, so that a path with backslashes or quotes stays one valid JSON string
// inside an argument list.
std::string quoted (const juce::String& text)
{
    return choc::json::getEscapedQuotedString (text.toStdString());
}

std::string json (const choc::value::ValueView& value) { return choc::json::toString (value); }

// The page's JSON gives numbers back as 64-bit values.
DownloadStatus pageStatus (const choc::value::ValueView& state)
{
    return (DownloadStatus)state["status"].castToInt32 (-1);
}

/** A product's processor that owns the downloads' attachment as a member and registers it in
    its constructor. */
struct DownloadingProcessor : testing_support::TestConnectedProcessor
{
    // The base class is built first, so getUIConnection() is already usable when downloads is
    // initialised. In the other direction, downloads is destroyed before the base and so before
    // the connection it uses.
    DownloadingProcessor (std::unique_ptr<palvex::UIConnection> connection,
                          DownloadManager::JobSettings settings)
        : TestConnectedProcessor (std::move (connection), testing_support::rigDeclarations),
          downloads (getUIConnection(), std::move (settings))
    {
        addUIAttachment (downloads);
    }

    DownloadAttachment downloads;
};

/** The page's view of the downloads: a folder to download into, a temporary folder to watch,
    a home, a server, and a processor on a recording connection. Everything reaches the
    downloads through the page functions; every report is also heard as it is made. */
struct Attachment : ::testing::Test
{
    testing_support::TempDir dir;
    testing_support::TempHome home;
    TempFolderOverride temp; // after the home, which it would otherwise hold
    testing_support::HttpTestServer server;

    // The mutex and the reports are declared before the processor and so outlive it: a job that
    // still reports while the processor is being destroyed finds both intact.
    std::mutex reportMutex;
    std::vector<Report> reports; // of every job, as made

    // Points into the connection that the processor is given. It dangles once the processor is
    // reset, so no page function may be called and no events collected after that.
    testing_support::RecordingConnection* connection = nullptr;
    std::unique_ptr<DownloadingProcessor> processor;
    std::vector<choc::value::Value> events; // every "DownloadProgress" the page received

    // Kept short so that a transfer that stalls ends within a test's patience.
    static constexpr float stallSeconds = 0.5f;

    Attachment()
    {
        server.serve ("/set.zip", fourEntryArchive());

        DownloadManager::JobSettings settings;
        settings.stallTimeoutSeconds = stallSeconds;
        settings.reportObserver = [this] (const DownloadJob&, DownloadStatus s, float p)
        {
            const std::lock_guard lock (reportMutex);
            reports.push_back ({s, p});
        };
        auto recording = std::make_unique<testing_support::RecordingConnection>();
        // The plain pointer has to be taken before the move on the next line empties recording.
        connection = recording.get();
        processor = std::make_unique<DownloadingProcessor> (std::move (recording), settings);
    }

    // Collects the events after each call, so whatever the page was sent up to then is in events
    // when the call returns, even if the message loop was not pumped by the test.
    choc::value::Value call (const std::string& name, const std::string& arguments = "[]")
    {
        const auto response = connection->call (name, arguments);
        collectEvents();
        return response;
    }

    choc::value::Value callOk (const std::string& name, const std::string& arguments = "[]")
    {
        const auto response = call (name, arguments);
        EXPECT_EQ (response["status"].getString(), "ok")
            << name << arguments << ": " << json (response);
        // Copied into a value of its own, because the view refers to response, which ends with
        // this function.
        return choc::value::Value (response["data"]);
    }

    // The download goes to a file of the given name in dir. The id is not returned: tests rely on
    // ids counting up from 0 in the order of queueing.
    void queue (const juce::String& path, const juce::String& fileName = "set.zip")
    {
        callOk ("sampler_queueDownload", "[" + quoted (fileName) + "," +
                                             quoted (server.getUrl (path)) + "," +
                                             quoted ((dir / fileName).getFullPathName()) + "]");
    }

    void collectEvents()
    {
        for (const auto& c : connection->takeEvaluatedCalls())
            if (c.functionName == progressEvent)
            {
                EXPECT_EQ (c.arguments.size(), 1u) << c.text;
                // Copied, since the recorded calls are gone after the loop.
                events.push_back (choc::value::Value (c.arguments[0]));
            }
    }

    std::vector<choc::value::Value> eventsOf (int id) const
    {
        std::vector<choc::value::Value> found;
        for (const auto& e : events)
            if (e["id"].castToInt32 (-1) == id)
                found.push_back (e);
        return found;
    }

    choc::value::Value listed() { return callOk ("sampler_getDownloads"); }

    /** The job's listed state; a void value when no job has the id. */
    choc::value::Value stateOf (int id)
    {
        const auto list = listed();
        for (uint32_t i = 0; i < list.size(); ++i)
            if (list[i]["id"].castToInt32 (-1) == id)
                return choc::value::Value (list[i]);
        return {};
    }

    // A missing job is recorded as a failure and then read as Queued, which isFinal() does not
    // accept, so it cannot pass for a finished one.
    DownloadStatus statusOf (int id)
    {
        const auto state = stateOf (id);
        EXPECT_TRUE (state.isObject()) << "no job " << id;
        return state.isObject() ? pageStatus (state) : DownloadStatus::Queued;
    }

    // Paused counts as final although the job can be resumed: its work has stopped, and nothing
    // more is expected until the page acts.
    static bool isFinal (DownloadStatus s)
    {
        return s == DownloadStatus::Complete || s == DownloadStatus::Error ||
               s == DownloadStatus::Cancelled || s == DownloadStatus::NoFreeSpace ||
               s == DownloadStatus::Paused;
    }

    /** Pumps the message loop until the job has stopped and the page has its last state. */
    bool waitUntilSettled (int id)
    {
        // A final status in the list is not enough, because its event may still be on the way. The
        // wait therefore also needs the last event to match the listed state as JSON text. It runs
        // the page's own list function on each turn and gives up after 20000 ms.
        return pumpMessagesUntil (
            [&]
            {
                collectEvents();
                const auto state = stateOf (id);
                const auto seen = eventsOf (id);
                return state.isObject() && isFinal (pageStatus (state)) && ! seen.empty() &&
                       json (seen.back()) == json (state);
            },
            20000);
    }

    // Asks for received bytes besides the status, so that a pause finds something stored to resume
    // from.
    bool isTransferring (int id)
    {
        const auto state = stateOf (id);
        return state.isObject() && pageStatus (state) == DownloadStatus::Downloading &&
               state["bytesDownloaded"].castToInt64 (0) > 0;
    }

    // Hands over the reports and leaves the list empty, in one step under the lock, so none made
    // meanwhile is lost or seen twice.
    std::vector<Report> takeReports()
    {
        const std::lock_guard lock (reportMutex);
        return std::exchange (reports, {});
    }
};

} // namespace

TEST_F (Attachment, BindsItsSevenFunctionsInOrder)
{
    const std::vector<std::string> ours{"sampler_getDownloads",   "sampler_queueDownload",
                                        "sampler_pauseDownload",  "sampler_resumeDownload",
                                        "sampler_cancelDownload", "sampler_retryDownload",
                                        "sampler_clearDownloads"};
    // The processor may have bound functions of its own before these, so only the last seven names
    // are compared. The size check comes first because the subtraction from end() would otherwise
    // leave the vector.
    const auto bound = connection->getBoundNames();
    ASSERT_GE (bound.size(), ours.size());
    EXPECT_EQ (std::vector<std::string> (bound.end() - (long)ours.size(), bound.end()), ours);
}

TEST_F (Attachment, IdsCountTheJobsAndStartAgainAfterClearing)
{
    EXPECT_EQ (listed().size(), 0u);
    EXPECT_TRUE (listed().isArray());

    for (const auto* name : {"one.zip", "two.zip", "three.zip"})
        queue ("/set.zip", name);

    const auto list = listed();
    ASSERT_EQ (list.size(), 3u);
    std::vector<int> ids;
    for (uint32_t i = 0; i < list.size(); ++i)
        ids.push_back (list[i]["id"].castToInt32 (-1));
    // Sorted because the test fixes which ids exist, not the order in which the list gives them.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ (stateOf (1)["name"].getString(), "two.zip");
    EXPECT_EQ (stateOf (1)["targetFile"].getString(),
               (dir / "two.zip").getFullPathName().toStdString());

    callOk ("sampler_clearDownloads");
    EXPECT_EQ (listed().size(), 0u);
    // Clearing also resets the count, so the fourth job queued takes id 0 again.
    queue ("/set.zip", "four.zip");
    EXPECT_EQ (stateOf (0)["name"].getString(), "four.zip");
    ASSERT_TRUE (waitUntilSettled (0));
}

TEST_F (Attachment, EveryEventCarriesTheJobAsThePageListsIt)
{
    queue ("/set.zip", "Grand.zip");
    ASSERT_TRUE (waitUntilSettled (0));
    ASSERT_FALSE (events.empty());

    // The order matters as well as the names: waitUntilSettled() compares events and listed states
    // as text, where two orders of the same members would differ.
    const std::vector<std::string> members{
        "id", "name", "url", "targetFile", "status", "bytesDownloaded", "totalBytes", "progress"};
    for (const auto& e : events)
    {
        EXPECT_EQ (e["id"].castToInt32 (-1), 0);
        EXPECT_EQ (e["name"].getString(), "Grand.zip");
        EXPECT_EQ (e["url"].getString(), server.getUrl ("/set.zip").toStdString());
        EXPECT_EQ (e["targetFile"].getString(),
                   (dir / "Grand.zip").getFullPathName().toStdString());
        // Stops here on a wrong count, since the loop below indexes members by position.
        ASSERT_EQ (e.size(), members.size()) << json (e);
        for (size_t i = 0; i < members.size(); ++i)
            EXPECT_EQ (e.getObjectMemberAt (i).name, members[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Arguments

namespace
{
struct MissingCase
{
    const char* function;
    const char* arguments;
};

struct MissingArgument : Attachment, ::testing::WithParamInterface<MissingCase>
{
};
} // namespace

// The arguments are read before a job is made, so a call with too few leaves the list empty and
// sends no event, not even after the message loop has run for a while.
TEST_P (MissingArgument, FailsWithTheValueLibrarysTextAndCreatesNoJob)
{
    const auto response = call (GetParam().function, GetParam().arguments);
    EXPECT_EQ (response["status"].getString(), "error") << json (response);
    EXPECT_EQ (response["error"].getString(), "Index out of range");
    EXPECT_EQ (listed().size(), 0u);
    pumpMessagesFor (50);
    collectEvents();
    EXPECT_TRUE (events.empty());
}

INSTANTIATE_TEST_SUITE_P (Table, MissingArgument,
                          ::testing::Values (MissingCase{"sampler_queueDownload",
                                                         R"(["set", "http://127.0.0.1/"])"},
                                             MissingCase{"sampler_queueDownload", R"(["set"])"},
                                             MissingCase{"sampler_queueDownload", "[]"},
                                             MissingCase{"sampler_pauseDownload", "[]"},
                                             MissingCase{"sampler_resumeDownload", "[]"},
                                             MissingCase{"sampler_cancelDownload", "[]"},
                                             MissingCase{"sampler_retryDownload", "[]"}));

TEST_F (Attachment, FunctionsForAnIdOfNoJobSucceedAndChangeNothing)
{
    // A 404 ends the job in Error, a state from which a retry would connect again. An id wrongly
    // matched to job 0 would therefore show as a second request or a changed list.
    auto b = Behaviour();
    b.status = 404;
    server.setBehaviour (b);
    queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (0));
    const auto before = json (listed());

    for (const auto* function : {"sampler_pauseDownload", "sampler_resumeDownload",
                                 "sampler_cancelDownload", "sampler_retryDownload"})
        for (const auto* id : {"[7]", "[-1]", "[1e300]"})
            EXPECT_TRUE (callOk (function, id).isVoid()) << function << id;

    pumpMessagesFor (100);
    EXPECT_EQ (json (listed()), before);
    EXPECT_EQ (server.getNumRequests(), 1);
}

TEST_F (Attachment, ArgumentsOfAnotherKindGiveAJobThatEndsInErrorWithoutConnecting)
{
    // Three unusable targets: numbers where strings belong, a relative path, and a folder that
    // already exists. Each call succeeds and makes a job, and the fault shows only as that job's
    // Error state, reached before any request is sent.
    callOk ("sampler_queueDownload", "[1, 2, 3]");
    callOk ("sampler_queueDownload",
            "[\"set\", " + quoted (server.getUrl ("/set.zip")) + ", \"relative/set.zip\"]");
    callOk ("sampler_queueDownload", "[\"set\", " + quoted (server.getUrl ("/set.zip")) + ", " +
                                         quoted (dir.getFile().getFullPathName()) + "]");
    for (int id = 0; id < 3; ++id)
    {
        ASSERT_TRUE (waitUntilSettled (id)) << id;
        EXPECT_EQ (statusOf (id), DownloadStatus::Error) << id;
    }
    // The number 1 given as the name is not turned into "1" but becomes an empty string.
    EXPECT_EQ (stateOf (0)["name"].getString(), "");
    EXPECT_EQ (server.getNumRequests(), 0);
    EXPECT_TRUE (dir.getFile().isDirectory()) << "a folder given as the target stays";
}

namespace
{
struct IdCase
{
    const char* name;
    const char* argument; // JSON
    int job;              // -1: none
};

struct IdArgument : Attachment, ::testing::WithParamInterface<IdCase>
{
};
} // namespace

// Each job fails at once; only the job a retry named reports again.
TEST_P (IdArgument, NamesTheJobItConvertsTo)
{
    auto b = Behaviour();
    b.status = 404;
    server.setBehaviour (b);
    for (const auto* name : {"zero.zip", "one.zip", "two.zip"})
        queue ("/set.zip", name);
    for (int id = 0; id < 3; ++id)
        ASSERT_TRUE (waitUntilSettled (id));
    // Cleared so that the events below come from the retry alone, and so that the wait cannot be
    // satisfied by the job's earlier error event.
    events.clear();

    const auto job = GetParam().job;
    callOk ("sampler_retryDownload", std::string ("[") + GetParam().argument + "]");
    if (job >= 0)
    {
        ASSERT_TRUE (waitUntilSettled (job));
    }
    pumpMessagesFor (50);
    collectEvents();
    // For a case with no job the expected id is -1, so any event at all fails here.
    for (const auto& e : events)
        EXPECT_EQ (e["id"].castToInt32 (-1), job) << json (e);
    // Three requests come from the first round, and a retry that found its job adds the fourth.
    EXPECT_EQ (server.getNumRequests(), job >= 0 ? 4 : 3);
}

// Numbers lose their fraction, so 1.9 names job 1, and strings are read up to the first character
// that is no digit, so "2abc" names job 2. Objects, arrays, null and text without a number all
// become 0 and thus retry the first job. Only -1 and 1e300 name none.
INSTANTIATE_TEST_SUITE_P (
    Table, IdArgument,
    ::testing::Values (IdCase{"Whole", "2", 2}, IdCase{"FractionDropped", "1.9", 1},
                       IdCase{"WholeFloat", "2.0", 2}, IdCase{"StringOfDigits", R"("2")", 2},
                       IdCase{"StringStartingWithADigit", R"("2abc")", 2},
                       IdCase{"True", "true", 1}, IdCase{"False", "false", 0},
                       IdCase{"Object", R"({"id": 2})", 0}, IdCase{"Array", "[2]", 0},
                       IdCase{"Null", "null", 0}, IdCase{"StringOfNoNumber", R"("two")", 0},
                       IdCase{"Negative", "-1", -1}, IdCase{"Huge", "1e300", -1}),
    [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------------
// Acting on jobs

TEST_F (Attachment, PauseCancelAndResumeActOnTheJobNamed)
{
    // The slow server and 3000000 random bytes, which hardly compress, keep both transfers going
    // long enough to act on one while the other runs.
    server.setBehaviour (slowBehaviour());
    server.serve ("/big.zip", buildZip ({{"big.wav", randomBytes (3000000, 5)}}));
    queue ("/big.zip", "zero.zip");
    queue ("/big.zip", "one.zip");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return isTransferring (0) && isTransferring (1); }));

    callOk ("sampler_pauseDownload", "[1]");
    ASSERT_TRUE (waitUntilSettled (1));
    EXPECT_EQ (statusOf (1), DownloadStatus::Paused);
    EXPECT_EQ (statusOf (0), DownloadStatus::Downloading);

    callOk ("sampler_cancelDownload", "[0]");
    ASSERT_TRUE (waitUntilSettled (0));
    EXPECT_EQ (statusOf (0), DownloadStatus::Cancelled);

    // Read before the resume, because the count moves on once the transfer continues. If 500000
    // bytes were stored, the resumed request would have to ask for bytes=500000-.
    const auto stored = stateOf (1)["bytesDownloaded"].castToInt64 (0);
    server.setBehaviour ({});
    callOk ("sampler_resumeDownload", "[1]");
    ASSERT_TRUE (waitUntilSettled (1));
    EXPECT_EQ (statusOf (1), DownloadStatus::Complete);
    EXPECT_EQ (statusOf (0), DownloadStatus::Cancelled);
    // Two requests started the jobs and one resumed job 1, so the resume is the entry at index 2.
    // The cancelled job adds none.
    ASSERT_EQ (server.getNumRequests(), 3);
    EXPECT_EQ (server.getRequests()[2].getHeader ("Range"), "bytes=" + juce::String (stored) + "-");
    EXPECT_TRUE ((dir / "big.wav").existsAsFile());
}

namespace
{
// The arguments come from a function because the other folder exists only while a test runs, after
// the table has been built. The text begins with its own comma and goes straight after the id: an
// empty one gives [0], folderOfAnotherKind gives [0,42].
struct RetryCase
{
    const char* name;
    std::string (*arguments) (const juce::File& other); // after the id
    bool moves;
};

std::string onlyAnId (const juce::File&) { return ""; }
std::string existingFolder (const juce::File& other)
{
    return "," + quoted (other.getFullPathName());
}
std::string aFile (const juce::File& other)
{
    return "," + quoted (other.getChildFile ("file.txt").getFullPathName());
}
std::string missingFolder (const juce::File& other)
{
    return "," + quoted (other.getChildFile ("missing").getFullPathName());
}
std::string folderOfAnotherKind (const juce::File&) { return ",42"; }

struct PageRetry : Attachment, ::testing::WithParamInterface<RetryCase>
{
};
} // namespace

// An unusable folder does not make the retry fail: the job downloads again to its old target. Only
// the folder can change, the file name set.zip stays. The last two checks make sure that a file
// given as the folder is not overwritten and that a missing folder is not created.
TEST_P (PageRetry, MovesTheTargetOnlyIntoAnExistingFolder)
{
    testing_support::TempDir other;
    writeFile (other / "file.txt", textBytes ("a file"));

    auto b = Behaviour();
    b.status = 404;
    server.setBehaviour (b);
    queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (0));
    ASSERT_EQ (statusOf (0), DownloadStatus::Error);

    // Set before the retry, which would otherwise meet the 404 again.
    server.setBehaviour ({});
    callOk ("sampler_retryDownload", "[0" + GetParam().arguments (other.getFile()) + "]");
    ASSERT_TRUE (waitUntilSettled (0));
    EXPECT_EQ (statusOf (0), DownloadStatus::Complete);

    const auto where = GetParam().moves ? other.getFile() : dir.getFile();
    EXPECT_EQ (stateOf (0)["targetFile"].getString(),
               where.getChildFile ("set.zip").getFullPathName().toStdString());
    EXPECT_TRUE (where.getChildFile ("a.wav").existsAsFile());
    EXPECT_EQ (readFile (other / "file.txt"), textBytes ("a file"));
    EXPECT_FALSE ((other / "missing").exists());
}

INSTANTIATE_TEST_SUITE_P (Table, PageRetry,
                          ::testing::Values (RetryCase{"OnlyAnId", onlyAnId, false},
                                             RetryCase{"IntoAFolder", existingFolder, true},
                                             RetryCase{"IntoAFile", aFile, false},
                                             RetryCase{"IntoAMissingFolder", missingFolder, false},
                                             RetryCase{"FolderOfAnotherKind", folderOfAnotherKind,
                                                       false}),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Attachment, ResumeOrRetryWhileTheJobRunsChangesNothing)
{
    server.setBehaviour (slowBehaviour());
    server.serve ("/big.zip", buildZip ({{"big.wav", randomBytes (1500000, 5)}}));
    queue ("/big.zip");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return isTransferring (0); }));

    testing_support::TempDir other;
    callOk ("sampler_resumeDownload", "[0]");
    callOk ("sampler_retryDownload", "[0," + quoted (other.getFile().getFullPathName()) + "]");
    // This needs the transfer to be still under way after both calls, which the slow server and
    // the large archive provide.
    EXPECT_EQ (statusOf (0), DownloadStatus::Downloading);
    EXPECT_EQ (stateOf (0)["targetFile"].getString(),
               (dir / "set.zip").getFullPathName().toStdString());

    ASSERT_TRUE (waitUntilSettled (0));
    EXPECT_EQ (statusOf (0), DownloadStatus::Complete);
    // A single request shows that neither call started a second transfer beside the running one.
    EXPECT_EQ (server.getNumRequests(), 1);
    EXPECT_TRUE ((dir / "big.wav").existsAsFile());
    EXPECT_EQ (other.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// ---------------------------------------------------------------------------------------------
// What the page sees of one download

TEST_F (Attachment, AFullDownloadReachesThePageInOrderAndEndsOnTheFinalState)
{
    queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (0));
    ASSERT_EQ (statusOf (0), DownloadStatus::Complete);

    // Reports may fold together on their way to the page, but never go back.
    const auto seen = eventsOf (0);
    ASSERT_FALSE (seen.empty());
    // Equal ranks are allowed, since one status can send several events with growing progress;
    // only a step back fails.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE (rankInFullDownload (pageStatus (seen[i - 1])),
                   rankInFullDownload (pageStatus (seen[i])))
            << "event " << i;
    EXPECT_EQ (json (seen.back()), json (stateOf (0)));
    EXPECT_FLOAT_EQ (seen.back()["progress"].castToFloat32 (0), 1.0f);
    for (const auto& e : seen)
    {
        if (pageStatus (e) == DownloadStatus::Downloading)
        {
            // While bytes arrive, progress stays within the transfer's share. The rest up to 1 is
            // left for unpacking, so the bar does not reach its end early.
            EXPECT_LE (e["progress"].castToFloat32 (0), DownloadJob::transferShare);
        }
    }

    // seen was taken before this pause, so an event arriving late would make the new count larger.
    pumpMessagesFor (100);
    collectEvents();
    EXPECT_EQ (eventsOf (0).size(), seen.size()) << "nothing follows the final state";

    for (const auto* name : {"a.wav", "b.wav", "c.wav", "d.sm2"})
        EXPECT_TRUE ((dir / name).existsAsFile()) << name;
    EXPECT_TRUE (temp.getContents().isEmpty());
}

TEST_F (Attachment, UnpackingStepsFromEightTenthsToTheWholeAtItsCallback)
{
    queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (0));

    // Uses the reports recorded at the callback, not the page's events, because events may be
    // folded together and would not show each step.
    expectFullDownloadReports (takeReports());
}

// ---------------------------------------------------------------------------------------------
// Clearing and destroying while jobs run: under the sanitizers these show a job freed in use
// or a report racing its job's end.

namespace
{
struct BusyPage : Attachment
{
    // Runs after the base constructor, so the server is already there to be given the archives.
    BusyPage() { serveBusyArchives (server); }

    void startThreeTransfers()
    {
        // The file name is the path without its leading slash. On a fresh page the three jobs get
        // the ids 0, 1 and 2 waited for below.
        for (const auto* path : busyPaths)
            queue (path, juce::String (path).substring (1));
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return isTransferring (0) && isTransferring (1) && isTransferring (2); }));
    }

    // Neither unpacked files nor a partly written download may remain, so a stopped job has to
    // clean up both folders.
    void expectNothingLeft()
    {
        EXPECT_TRUE (temp.getContents().isEmpty());
        EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
};
} // namespace

TEST_F (BusyPage, ClearingDuringThreeTransfersWithTwoQueuedStopsAllAndSendsNothingMore)
{
    startThreeTransfers();

    // Queued and cleared in one go, so the queue thread may not have taken them yet.
    EXPECT_LT (secondsFor (
                   [&]
                   {
                       queue ("/set.zip", "four.zip");
                       queue ("/set.zip", "five.zip");
                       callOk ("sampler_clearDownloads");
                   }),
               stopBoundSeconds);
    EXPECT_EQ (listed().size(), 0u);

    // Clearing has already collected what was sent before it returned, so any growth from here on
    // would come from a job that outlived it.
    const auto received = events.size();
    pumpMessagesFor (300);
    collectEvents();
    EXPECT_EQ (events.size(), received) << "no job reports after clearing";
    expectNothingLeft();

    // Clearing must leave the downloads usable: a new job gets id 0 and runs to its end.
    queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (0));
    EXPECT_EQ (statusOf (0), DownloadStatus::Complete);
}

TEST_F (BusyPage, DestroyingTheProcessorWithJobsRunningStopsThem)
{
    startThreeTransfers();
    queue ("/set.zip", "four.zip");
    // The destructor has to stop three transfers and one queued job within the bound, not wait for
    // them to finish. From here on connection dangles, so only the folders are checked.
    EXPECT_LT (secondsFor ([&] { processor.reset(); }), stopBoundSeconds);
    pumpMessagesFor (100);
    expectNothingLeft();
}
