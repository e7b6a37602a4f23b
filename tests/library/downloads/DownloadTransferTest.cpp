/*
 * Follows single downloads at the level of HTTP: which Range and If-Range headers go out, how many
 * bytes survive a broken transfer, when a digest is checked, and what is refused before
 * connecting. A typical test gives the server a fault, lets a job settle, changes the behaviour,
 * then resumes or retries and compares the next request with the stored count. The behaviour has
 * to be set before the call that leads to a request. After a dropped, stalled or short reply the
 * kept count is a multiple of 131072, and the expected offsets follow from that block size. The
 * tables of server faults, entity tags and refused inputs run on fixtures derived from Transfer.
 */
#include "DownloadTestSupport.h"

#include <gtest/gtest.h>

using namespace download_testing;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;
using Behaviour = testing_support::HttpTestServer::Behaviour;
using ETag = testing_support::HttpTestServer::ETag;
using Length = testing_support::HttpTestServer::Length;

namespace
{
// One stored entry, so the unpacked file is the payload byte for byte.
struct Transfer : ::testing::Test, DownloadFixture
{
    // The order of these two members matters: they are initialised as declared, and archive is
    // built from payload. The fixed seed gives the same bytes on each run.
    const juce::MemoryBlock payload = randomBytes (1000000, 27);
    const juce::MemoryBlock archive = buildZip ({{"piano.bin", payload}});

    Transfer() { server.serve ("/set.zip", archive); }

    juce::File unpacked() const { return dir / "piano.bin"; }
    juce::File target() const { return dir / "set.zip"; }

    // Compares with the fixture's own payload, so a test that puts another file on the server has
    // to do its own checks.
    void expectComplete (int id)
    {
        ASSERT_TRUE (waitUntilSettled (*manager, log, id));
        EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
        EXPECT_FLOAT_EQ (job (id).getProgress(), 1.0f);
        EXPECT_EQ (readFile (unpacked()), payload);
        EXPECT_FALSE (target().exists()) << "the archive goes once it is unpacked";
    }

    /** A first run that the server cuts off at 300000 bytes; then the server follows next. */
    int droppedDownload (const Behaviour& eTagAndSoOn = {})
    {
        // Works on a copy and adds just the cut, so a test can combine the drop with a certain
        // kind of tag.
        auto b = eTagAndSoOn;
        // 300000 bytes hold two whole blocks of 131072, so 262144 are kept and the other 37856
        // have to be fetched again. The callers' expected ranges depend on this number.
        b.dropAtByte = 300000;
        const auto id = settledDownload (b);
        EXPECT_EQ (job (id).getStatus(), DownloadStatus::Error);
        return id;
    }
};
} // namespace

TEST_F (Transfer, FirstRequestAsksFromByteZeroAndTheFileArrivesWhole)
{
    const auto id = queue ("/set.zip");
    expectComplete (id);
    ASSERT_EQ (server.getNumRequests(), 1);
    // A first run sends a Range header too, open-ended from 0, so it has the same form as a
    // resume.
    EXPECT_EQ (rangeOfRequest (0), "bytes=0-");
    // Both counts stay at the full size after completion, although the archive itself has been
    // deleted.
    EXPECT_EQ (job (id).getBytesDownloaded(), (juce::int64)archive.getSize());
    EXPECT_EQ (job (id).getTotalBytes(), (juce::int64)archive.getSize());
    EXPECT_TRUE (temp.getContents().isEmpty()) << "no temporary file or extraction folder stays";
}

TEST_F (Transfer, ADroppedConnectionResumesFromTheLastWholeBlock)
{
    const auto id = droppedDownload();
    // -1 marks a transfer that broke off partway, while a reply that could not be used at all
    // leaves 0.
    EXPECT_FLOAT_EQ (job (id).getProgress(), -1.0f);
    EXPECT_EQ (job (id).getBytesDownloaded(), 262144);
    EXPECT_FALSE (target().exists());

    server.setBehaviour ({});
    manager->resumeDownload (id);
    expectComplete (id);

    ASSERT_EQ (server.getNumRequests(), 2);
    EXPECT_EQ (rangeOfRequest (1), "bytes=262144-");
    // The server's tag is the MD5 of the file in quotes. Sent back in If-Range, it asks for the
    // rest if the file is still the same and for the whole file otherwise.
    EXPECT_EQ (server.getRequests()[1].getHeader ("If-Range"),
               "\"" + testing_support::HttpTestServer::md5Of (archive) + "\"");
}

TEST_F (Transfer, PauseThenResumeAsksForTheExactStoredCount)
{
    // The archive takes about 62 chunks of 16 KiB, so at 5 ms each there is some 0.3 s in which to
    // pause.
    server.setBehaviour (slowBehaviour());
    const auto id = queue ("/set.zip");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return job (id).getBytesDownloaded() > 0; }));
    manager->pauseDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    ASSERT_EQ (job (id).getStatus(), DownloadStatus::Paused);

    // The count depends on when the pause lands, so it is read and not fixed in the test. It must
    // equal the temporary file's size, because the resume asks for the bytes that follow it.
    const auto stored = job (id).getBytesDownloaded();
    EXPECT_GT (stored, 0);
    EXPECT_LT (stored, (juce::int64)archive.getSize());
    // With half of the archive stored this is half of transferShare, not 0.5, since the rest of
    // the scale belongs to the steps after the transfer.
    EXPECT_FLOAT_EQ (job (id).getProgress(),
                     (float)stored / (float)archive.getSize() * DownloadJob::transferShare);
    EXPECT_EQ (job (id).getTempFile().getSize(), stored);

    server.setBehaviour ({});
    manager->resumeDownload (id);
    expectComplete (id);
    EXPECT_EQ (rangeOfRequest (server.getNumRequests() - 1),
               "bytes=" + juce::String (stored) + "-");
}

TEST_F (Transfer, ARangeIgnoredOnResumeStartsAgainFromByteZero)
{
    const auto id = droppedDownload();
    auto b = Behaviour();
    // The server now answers the range request with the whole file. Appending that to the 262144
    // bytes already kept would spoil the archive, which the payload check in expectComplete would
    // show.
    b.honourRange = false;
    server.setBehaviour (b);
    manager->resumeDownload (id);
    expectComplete (id);
    EXPECT_EQ (rangeOfRequest (1), "bytes=262144-");
}

TEST_F (Transfer, AFileChangedOnTheServerBeforeAResumeIsFetchedAnewAndChecked)
{
    const auto id = droppedDownload();
    const auto newPayload = randomBytes (700000, 28);
    // This server honours If-Range, so the old tag no longer matches and the new file is sent from
    // its first byte. expectComplete does not fit here, as it expects the old payload.
    server.serve ("/set.zip", buildZip ({{"piano.bin", newPayload}}));
    server.setBehaviour ({});
    manager->resumeDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
    EXPECT_EQ (readFile (unpacked()), newPayload);
}

TEST_F (Transfer, ARangeOfAnotherVersionOfTheFileStartsAgainFromByteZero)
{
    const auto id = droppedDownload();

    // A server that answers the range regardless of If-Range, with the new file's tag.
    const auto newPayload = randomBytes (700000, 29);
    server.serve ("/set.zip", buildZip ({{"piano.bin", newPayload}}));
    auto b = Behaviour();
    b.honourIfRange = false;
    server.setBehaviour (b);
    manager->resumeDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);
    EXPECT_EQ (readFile (unpacked()), newPayload);

    // Three requests are expected: the dropped run, the range reply that turns out to carry
    // another tag, and the new start. The last one has no If-Range, as there are no stored bytes
    // left to continue.
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[1].getHeader ("Range"), "bytes=262144-");
    EXPECT_EQ (requests[2].getHeader ("Range"), "bytes=0-");
    EXPECT_FALSE (requests[2].hasHeader ("If-Range"));
}

TEST_F (Transfer, AWeakTagIsNeitherSentBackNorChecked)
{
    // HTTP does not allow a weak tag in If-Range, because such a tag does not promise identical
    // bytes. The resume therefore has to send its range without one.
    auto b = Behaviour();
    b.eTag = ETag::weak;
    const auto id = droppedDownload (b);
    server.setBehaviour (b);
    manager->resumeDownload (id);
    expectComplete (id);
    EXPECT_FALSE (server.getRequests()[1].hasHeader ("If-Range"));
}

TEST_F (Transfer, AfterADigestMismatchResumeStartsFromByteZero)
{
    auto b = Behaviour();
    b.eTag = ETag::wrong;
    const auto id = settledDownload (b);
    ASSERT_EQ (job (id).getStatus(), DownloadStatus::Error);

    server.setBehaviour ({});
    manager->resumeDownload (id);
    expectComplete (id);
    // The first run stored the whole archive, so going on from its count would ask for bytes past
    // the end. None of the stored bytes can be kept after a mismatch, hence the 0.
    EXPECT_EQ (rangeOfRequest (1), "bytes=0-");
}

TEST_F (Transfer, CancellingEndsCancelledAndOnlyARetryStartsAgain)
{
    server.setBehaviour (slowBehaviour());
    const auto id = queue ("/set.zip");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return job (id).getBytesDownloaded() > 0; }));
    manager->cancelDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Cancelled);
    // Cancelling puts progress back to 0, whereas pausing keeps the share that was reached.
    EXPECT_FLOAT_EQ (job (id).getProgress(), 0.0f);

    // A cancelled job ignores resume. The short pumping gives an unwanted second request time to
    // appear before the count is checked.
    manager->resumeDownload (id);
    pumpMessagesFor (100);
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Cancelled);
    EXPECT_EQ (server.getNumRequests(), 1);

    server.setBehaviour ({});
    manager->retryDownload (id);
    expectComplete (id);
    EXPECT_EQ (rangeOfRequest (1), "bytes=0-");
}

TEST_F (Transfer, ProgressReachesThePageBeforeVerifyingWithSmallChunks)
{
    auto b = Behaviour();
    // The archive makes about 977 chunks of 1024 bytes, so with 1 ms for each the transfer lasts
    // around a second at least. The wait below allows 60 s instead of the default 20.
    b.chunkBytes = 1024;
    b.chunkDelayMs = 1;
    server.setBehaviour (b);
    const auto id = queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id, 60000));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Complete);

    int progressEvents = 0;
    float last = 0.0f;
    for (const auto& e : log.eventsOf (id))
    {
        // Counting stops at the first event of a later phase, so progress that reached the page
        // too late does not help the test to pass.
        const auto status = statusIn (e);
        if (status == DownloadStatus::Verifying || status == DownloadStatus::Extracting)
            break;
        const auto progress = e["progress"].getFloat32();
        if (status == DownloadStatus::Downloading && progress > 0.0f)
        {
            ++progressEvents;
            EXPECT_GE (progress, last);
            EXPECT_LE (progress, DownloadJob::transferShare);
            last = progress;
        }
    }
    // Folding makes the exact number of events unpredictable. Two are enough to show that the page
    // sees the transfer move and not just one jump.
    EXPECT_GE (progressEvents, 2);
}

TEST_F (Transfer, ThePageSeesCountsAsSixtyFourBitNumbers)
{
    const auto id = queue ("/set.zip");
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    const auto state = job (id).getState();
    // A signed 32-bit count ends at 2147483647 bytes, just under 2 GiB, so the members must be
    // 64-bit even for this small archive.
    EXPECT_TRUE (state["bytesDownloaded"].isInt64());
    EXPECT_TRUE (state["totalBytes"].isInt64());
    EXPECT_EQ (state["totalBytes"].getInt64(), (juce::int64)archive.getSize());
}

// ---------------------------------------------------------------------------------------------
// Server faults: each ends in Error with an existing target left byte for byte, nothing
// unpacked.

namespace
{
// One row of the fault table: setUp changes a default behaviour, and the fields after it say what
// the job must hold once it has failed.
struct ServerFault
{
    const char* name;
    void (*setUp) (Behaviour&);
    // 0 when no usable reply came, -1 when the transfer broke off, and transferShare when the
    // whole file arrived but its digest was wrong.
    float progress;
    bool wholeFileStored;  // the temporary file holds all of it (the digest was wrong)
    juce::int64 keptCount; // what a resume would start from; -1: all of it
};

void notFound (Behaviour& b) { b.status = 404; }
void serverError (Behaviour& b) { b.status = 500; }
void wrongDigest (Behaviour& b) { b.eTag = ETag::wrong; }
// The server goes quiet after 300000 bytes, so two whole blocks are kept, as after a drop, and the
// job has to give up by its stall timeout.
void stall (Behaviour& b) { b.stallAtByte = 300000; }
void noLength (Behaviour& b) { b.length = Length::omitted; }
void emptyLength (Behaviour& b) { b.length = Length::empty; }
void wordLength (Behaviour& b) { b.length = Length::notANumber; }
void zeroLength (Behaviour& b) { b.length = Length::zero; }
// The job asks from byte 0, so a reply that claims to start at 4096 must not be stored.
void rangeElsewhere (Behaviour& b) { b.contentRangeStart = 4096; }

struct ServerFaults : Transfer, ::testing::WithParamInterface<ServerFault>
{
};
} // namespace

TEST_P (ServerFaults, EndInErrorWithTheTargetUntouched)
{
    // A file already at the target must survive each fault, so it is compared after the failure
    // and once more after clearing.
    const auto before = textBytes ("the set the user had");
    writeFile (target(), before);

    auto b = Behaviour();
    GetParam().setUp (b);
    const auto id = settledDownload (b);

    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Error);
    EXPECT_NEAR (job (id).getProgress(), GetParam().progress, 1e-3f);
    // The table is built before a fixture exists and cannot name the archive's size, so -1 stands
    // for it, as in the WrongDigest row.
    EXPECT_EQ (job (id).getBytesDownloaded(),
               GetParam().keptCount >= 0 ? GetParam().keptCount : (juce::int64)archive.getSize());
    EXPECT_EQ (readFile (target()), before);
    EXPECT_FALSE (unpacked().exists());
    // The Stall row fits neither branch: its progress is -1 and part of the archive has been
    // stored.
    if (GetParam().wholeFileStored)
    {
        EXPECT_EQ (readFile (job (id).getTempFile()), archive);
    }
    else if (GetParam().progress == 0.0f)
    {
        EXPECT_EQ (job (id).getTempFile().getSize(), 0)
            << "nothing is written without a usable reply";
    }

    manager->clearDownloads();
    EXPECT_EQ (readFile (target()), before)
        << "clearing deletes no target the job did not move there";
    EXPECT_TRUE (temp.getContents().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (
    Table, ServerFaults,
    ::testing::Values (ServerFault{"NotFound", notFound, 0.0f, false, 0},
                       ServerFault{"ServerError", serverError, 0.0f, false, 0},
                       ServerFault{"WrongDigest", wrongDigest, DownloadJob::transferShare, true,
                                   -1},
                       ServerFault{"Stall", stall, -1.0f, false, 262144},
                       ServerFault{"NoContentLength", noLength, 0.0f, false, 0},
                       ServerFault{"EmptyContentLength", emptyLength, 0.0f, false, 0},
                       ServerFault{"ContentLengthNotANumber", wordLength, 0.0f, false, 0},
                       ServerFault{"ZeroContentLength", zeroLength, 0.0f, false, 0},
                       ServerFault{"RangeFromElsewhere", rangeElsewhere, 0.0f, false, 0}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Transfer, AReplyThatEndsShortFailsAfterTheStallTime)
{
    const auto id = droppedDownload();

    // The range reply ends cleanly before the length the job expects: reads come back empty.
    auto b = Behaviour();
    // This offset counts from the start of the file. From 262144 one more whole block reaches
    // 393216; the next would need 524288 bytes, which lies beyond the end at 500000.
    b.endAtByte = 500000;
    server.setBehaviour (b);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    manager->resumeDownload (id);
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Error);
    EXPECT_FLOAT_EQ (job (id).getProgress(), -1.0f);
    EXPECT_EQ (job (id).getBytesDownloaded(), 393216);
    // An early end does not fail the job at once: it keeps reading until the stall time of 0.5 s
    // has passed without data. The time measured includes the transfer too, so this can be no more
    // than a lower bound.
    EXPECT_GE (seconds, DownloadFixture::stallSeconds);

    server.setBehaviour ({});
    manager->resumeDownload (id);
    expectComplete (id);
    // Index 2 because the dropped run and the short reply were requests 0 and 1. The blocks kept
    // from both runs count towards the offset.
    EXPECT_EQ (rangeOfRequest (2), "bytes=393216-");
}

// ---------------------------------------------------------------------------------------------
// Entity tags: only 32 hex digits, quoted or not, in either case, are a digest to check.

namespace
{
// One row of the tag table. custom builds a tag from the archive's digest, which is known only
// inside the test; rows with another kind of tag pass noCustom.
struct TagCase
{
    const char* name;
    ETag kind;
    juce::String (*custom) (const juce::String& digest);
    DownloadStatus expected;
};

juce::String noCustom (const juce::String&) { return {}; }
// One digit is cut off here and one is added in longTag, giving 31 and 33 characters that are
// still hexadecimal, so the length alone must rule them out.
juce::String shortTag (const juce::String& d) { return "\"" + d.dropLastCharacters (1) + "\""; }
juce::String longTag (const juce::String& d) { return "\"" + d + "0\""; }
juce::String otherCharacter (const juce::String& d)
{
    // The letter g is the first one beyond the hex digits. Replacing a single character keeps the
    // length at 32, so a check of the length alone would accept this tag.
    return "\"" + d.replaceSection (5, 1, "g") + "\"";
}
juce::String bare (const juce::String& d) { return d; }

struct EntityTags : Transfer, ::testing::WithParamInterface<TagCase>
{
};
} // namespace

TEST_P (EntityTags, AreCheckedOnlyWhenTheyNameADigest)
{
    auto b = Behaviour();
    b.eTag = GetParam().kind;
    b.customETag = GetParam().custom (testing_support::HttpTestServer::md5Of (archive));
    const auto id = settledDownload (b);
    // Complete for a malformed tag means that it was ignored. Taken as a digest it could not
    // match, and the job would end in Error as in the Wrong row.
    EXPECT_EQ (job (id).getStatus(), GetParam().expected);
    EXPECT_EQ (unpacked().exists(), GetParam().expected == DownloadStatus::Complete);
}

INSTANTIATE_TEST_SUITE_P (
    Table, EntityTags,
    ::testing::Values (
        TagCase{"Right", ETag::right, noCustom, DownloadStatus::Complete},
        TagCase{"UpperCase", ETag::upperCase, noCustom, DownloadStatus::Complete},
        TagCase{"Unquoted", ETag::custom, bare, DownloadStatus::Complete},
        TagCase{"Wrong", ETag::wrong, noCustom, DownloadStatus::Error},
        TagCase{"Weak", ETag::weak, noCustom, DownloadStatus::Complete},
        TagCase{"None", ETag::none, noCustom, DownloadStatus::Complete},
        TagCase{"ThirtyOneCharacters", ETag::custom, shortTag, DownloadStatus::Complete},
        TagCase{"ThirtyThreeCharacters", ETag::custom, longTag, DownloadStatus::Complete},
        TagCase{"NotHex", ETag::custom, otherCharacter, DownloadStatus::Complete}),
    [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------------
// What is refused before connecting.

namespace
{
// One row of the refusals. The address and the target come from functions because the server's
// port and the temporary folder are known only once the fixture exists.
struct RefusedCase
{
    const char* name;
    juce::String (*url) (const testing_support::HttpTestServer&);
    juce::String (*target) (const juce::File& dir);
};

juce::String served (const testing_support::HttpTestServer& s) { return s.getUrl ("/set.zip"); }
// Opening a file address would not involve the server, so for this row the Error status tells more
// than the count of requests.
juce::String fileAddress (const testing_support::HttpTestServer&) { return "file:///etc/hostname"; }
juce::String ftpAddress (const testing_support::HttpTestServer& s)
{
    // Uses the test server's own port and path, so the scheme is what sets this address apart from
    // a served one.
    return "ftp://127.0.0.1:" + juce::String (s.getPort()) + "/set.zip";
}
juce::String inFolder (const juce::File& d) { return d.getChildFile ("set.zip").getFullPathName(); }
juce::String relative (const juce::File&) { return "downloads/set.zip"; }
juce::String theFolderItself (const juce::File& d) { return d.getFullPathName(); }
juce::String missingFolder (const juce::File& d)
{
    // The parent folder does not exist and must not be created for the job; the check for an empty
    // directory in the test would notice it.
    return d.getChildFile ("missing/set.zip").getFullPathName();
}
juce::String empty (const juce::File&) { return {}; }

struct Refused : Transfer, ::testing::WithParamInterface<RefusedCase>
{
};
} // namespace

TEST_P (Refused, EndsInErrorWithoutARequest)
{
    // Calls the manager directly, because the fixture's queue builds a served address and a target
    // inside the folder, which leaves no room for bad input.
    const auto id =
        manager->queueDownload ("set", GetParam().url (server), GetParam().target (dir.getFile()));
    // A refused job still gets an id and reports its Error, so the usual wait works for it as
    // well.
    ASSERT_TRUE (waitUntilSettled (*manager, log, id));
    EXPECT_EQ (job (id).getStatus(), DownloadStatus::Error);
    EXPECT_EQ (server.getNumRequests(), 0);
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Table, Refused,
    ::testing::Values (RefusedCase{"FileAddress", fileAddress, inFolder},
                       RefusedCase{"FtpAddress", ftpAddress, inFolder},
                       RefusedCase{"RelativeTarget", served, relative},
                       RefusedCase{"TargetIsAFolder", served, theFolderItself},
                       RefusedCase{"TargetFolderMissing", served, missingFolder},
                       RefusedCase{"NoTarget", served, empty}),
    [] (const auto& info) { return std::string (info.param.name); });
