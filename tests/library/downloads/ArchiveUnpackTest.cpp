/*
 * Unpacks zips built in memory and checks the outcome, the progress reported and the files left on
 * disk. The fixture keeps the archive inside its own target folder, next to an outside folder
 * whose one file must survive. Most tests go through unpack(), which writes the archive, runs an
 * ArchiveUnpacker over it and checks that the extraction folder is gone. Two tests call
 * DownloadJob::decompressFile instead and check the temporary folder themselves.
 */
#include "DownloadTestSupport.h"

#include "library/downloads/ArchiveUnpacker.h"

#include <gtest/gtest.h>

using namespace download_testing;
using Outcome = ArchiveUnpacker::Outcome;

namespace
{
struct Unpacking : ::testing::Test
{
    testing_support::TempDir dir;
    TempFolderOverride temp;
    // These paths are built from dir, so they must stay declared after it.
    const juce::File target = dir / "target";
    const juce::File archive = target.getChildFile ("set.zip");
    const juce::File outside = dir / "outside";
    std::vector<float> reported;

    Unpacking()
    {
        target.createDirectory();
        writeFile (outside.getChildFile ("victim.txt"), textBytes ("keep me"));
    }

    // shouldStop and freeSpace stay empty; a test sets the one it needs. The callback writes to
    // this fixture, so the options must not outlive it.
    ArchiveUnpacker::Options options()
    {
        return {[this] (float p) { reported.push_back (p); }, {}, {}};
    }

    Outcome unpack (const juce::MemoryBlock& zip, ArchiveUnpacker::Options o)
    {
        writeFile (archive, zip);
        ArchiveUnpacker unpacker (std::move (o));
        const auto outcome = unpacker.unpack (archive);
        // Checked while the unpacker is still alive, so unpack() has to remove the folder itself
        // and cannot leave that to the destructor.
        EXPECT_FALSE (unpacker.getExtractionFolder().exists());
        EXPECT_TRUE (temp.getContents().isEmpty()) << "the extraction folder is removed";
        return outcome;
    }

    Outcome unpack (const juce::MemoryBlock& zip) { return unpack (zip, options()); }

    // Walks subfolders too, so an entry that kept its folder would show up as extra names such as
    // samples and samples/b.wav. Links are listed but not followed.
    juce::StringArray namesInTarget() const
    {
        juce::StringArray names;
        for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                    juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (target));
        names.sort (false);
        return names;
    }

    void expectOutsideUntouched() const
    {
        const auto left = outside.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                  juce::File::FollowSymlinks::no);
        ASSERT_EQ (left.size(), 1);
        EXPECT_EQ (readFile (outside.getChildFile ("victim.txt")), textBytes ("keep me"));
        // The two children are target and outside; a file that climbed one level out of target
        // would be a third.
        EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
};
} // namespace

TEST_F (Unpacking, FourEntriesReportAfterEachAndLandFlatInTheArchivesFolder)
{
    const auto zip = buildZip ({{"a.wav", textBytes ("a")},
                                {"samples/b.wav", textBytes ("bb")},
                                {"samples/deep/c.wav", textBytes ("ccc")},
                                {"d.sm2", textBytes ("{}")}},
                               6);
    std::vector<float> seen;
    ASSERT_TRUE (DownloadJob::decompressFile (writeFile (archive, zip),
                                              [&] (float p) { seen.push_back (p); }));
    // One report per entry, its index over the entry count: the third of four gives 2 / 4 = 0.5.
    // The whole, 1.0, is not reported here.
    EXPECT_EQ (seen, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    // set.zip is missing from the list because a successful run deletes the archive.
    EXPECT_EQ (namesInTarget(), juce::StringArray ("a.wav", "b.wav", "c.wav", "d.sm2"));
    EXPECT_EQ (readFile (target.getChildFile ("c.wav")), textBytes ("ccc"));
    EXPECT_TRUE (temp.getContents().isEmpty());
}

TEST_F (Unpacking, AFileThatIsNoArchiveStaysAndNothingIsMade)
{
    writeFile (archive, textBytes ("<html>not found</html>"));
    EXPECT_FALSE (DownloadJob::decompressFile (archive, [&] (float p) { reported.push_back (p); }));
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_TRUE (reported.empty());
    EXPECT_TRUE (temp.getContents().isEmpty());
}

TEST_F (Unpacking, HostileEntriesAreSkippedAndTouchNothingOutside)
{
    const auto absolute = outside.getChildFile ("victim.txt").getFullPathName();
    // Were link created, the entry after it would be written through it onto the outside
    // victim.txt.
    const auto zip = writeRawZip ({
        {"../escaped.txt", textBytes ("up one")},
        {"../../escaped.txt", textBytes ("up two")},
        {"inside/../../escaped.txt", textBytes ("up and round")},
        {absolute, textBytes ("overwritten")},
        {"link", textBytes (outside.getFullPathName()), true},
        {"link/victim.txt", textBytes ("through the link")},
        {"file-link", textBytes (absolute), true},
        {"good.wav", textBytes ("good")},
    });
    EXPECT_EQ (unpack (zip), Outcome::unpacked);

    expectOutsideUntouched();
    EXPECT_FALSE ((temp.getFile().getChildFile ("escaped.txt")).exists());
    EXPECT_EQ (namesInTarget(), juce::StringArray ("good.wav", "victim.txt"));
    EXPECT_EQ (readFile (target.getChildFile ("victim.txt")), textBytes ("through the link"))
        << "a plain entry behind a refused link is a file inside the folder";
    for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_FALSE (f.isSymbolicLink()) << f.getFullPathName();
    EXPECT_EQ (reported.size(), 8u) << "refused entries still count as handled";
}

TEST_F (Unpacking, FinderMetadataIsSkippedWithoutAReport)
{
    const auto zip = writeRawZip ({{"__MACOSX/", {}},
                                   {"__MACOSX/._a.wav", textBytes ("finder")},
                                   {"__MACOSX", {}},
                                   {"a.wav", textBytes ("a")}});
    EXPECT_EQ (unpack (zip), Outcome::unpacked);
    EXPECT_EQ (namesInTarget(), juce::StringArray ("a.wav"));
    // Skipped entries report nothing but still count: a.wav has index 3 of 4 entries, hence the
    // single 3 / 4.
    EXPECT_EQ (reported, (std::vector<float>{0.75f}));
}

TEST_F (Unpacking, FilesOfOneNameFromTwoFoldersLeaveTheLaterEntry)
{
    // Flattening gives both files the path target/a.wav, where the later one replaces the earlier.
    // The bare folder entry leaves nothing behind.
    const auto zip = buildZip (
        {{"one/a.wav", textBytes ("first")}, {"two/a.wav", textBytes ("second")}, {"three/", {}}});
    EXPECT_EQ (unpack (zip), Outcome::unpacked);
    EXPECT_EQ (namesInTarget(), juce::StringArray ("a.wav"));
    EXPECT_EQ (readFile (target.getChildFile ("a.wav")), textBytes ("second"));
}

TEST_F (Unpacking, AnEntryNamedLikeTheArchiveSurvivesIt)
{
    // The inner file lands on the archive's own path, so deleting the archive after the move would
    // take the unpacked file with it.
    const auto zip = buildZip ({{"set.zip", textBytes ("inner")}});
    EXPECT_EQ (unpack (zip), Outcome::unpacked);
    EXPECT_EQ (readFile (archive), textBytes ("inner"));
}

TEST_F (Unpacking, ABrokenEntryFailsAndMovesNothingIn)
{
    // The entry holds 10 bytes but declares 100, then 2, and must fail both ways. The sound a.wav
    // before it is not moved in either, so no file may reach the target before all entries are
    // extracted.
    for (const auto declared : {(juce::int64)100, (juce::int64)2})
    {
        SCOPED_TRACE (declared);
        const auto zip = writeRawZip (
            {{"a.wav", textBytes ("a")}, {"b.wav", textBytes ("0123456789"), false, declared}});
        EXPECT_EQ (unpack (zip), Outcome::failed);
        EXPECT_EQ (namesInTarget(), juce::StringArray ("set.zip")) << "the archive stays";
    }
}

TEST_F (Unpacking, AStopRequestEndsItAndRemovesTheExtractionFolder)
{
    auto o = options();
    int asked = 0;
    // Answers false three times and true from the fourth question on, so the unpacker has to keep
    // asking as it works.
    o.shouldStop = [&] { return ++asked > 3; };
    const auto zip =
        buildZip ({{"a.wav", randomBytes (400000, 1)}, {"b.wav", randomBytes (400000, 2)}});
    EXPECT_EQ (unpack (zip, std::move (o)), Outcome::cancelled);
    EXPECT_EQ (namesInTarget(), juce::StringArray ("set.zip"));
}

namespace
{
struct SpaceCase
{
    const char* name;
    juce::int64 tempExtra, targetExtra; // free bytes beyond the uncompressed total
    Outcome expected;
};

struct FreeSpace : Unpacking, ::testing::WithParamInterface<SpaceCase>
{
};
} // namespace

// Free space must be strictly greater than 3000 + 4000 = 7000 bytes in both places: 7000 is
// refused, 7001 is enough. A shortage also deletes the archive, whereas a failure or a stop keeps
// it.
TEST_P (FreeSpace, MustExceedTheUncompressedTotalOnBothVolumes)
{
    const juce::int64 total = 3000 + 4000;
    const auto zip =
        buildZip ({{"a.wav", randomBytes (3000, 3)}, {"b.wav", randomBytes (4000, 4)}}, 9);
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    auto o = options();
    juce::Array<juce::File> asked;
    o.freeSpace = [&] (const juce::File& folder)
    {
        asked.addIfNotAlreadyThere (folder);
        return total + (folder == tempFolder ? GetParam().tempExtra : GetParam().targetExtra);
    };
    EXPECT_EQ (unpack (zip, std::move (o)), GetParam().expected);

    if (GetParam().expected == Outcome::noFreeSpace)
    {
        // -1 is the only report, so the space check comes before any entry is handled.
        EXPECT_EQ (reported, (std::vector<float>{-1.0f}));
        EXPECT_TRUE (namesInTarget().isEmpty()) << "the archive is deleted";
    }
    else
    {
        // Checked on success only, because a shortage in one folder may end the check before the
        // other is asked about.
        EXPECT_TRUE (asked.contains (tempFolder));
        EXPECT_TRUE (asked.contains (target));
        EXPECT_EQ (namesInTarget(), juce::StringArray ("a.wav", "b.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, FreeSpace,
    ::testing::Values (SpaceCase{"RoomOnBoth", 1, 1, Outcome::unpacked},
                       SpaceCase{"ExactlyTheTotal", 0, 0, Outcome::noFreeSpace},
                       SpaceCase{"TempFolderShort", -1, 1000, Outcome::noFreeSpace},
                       SpaceCase{"TargetShort", 1000, 0, Outcome::noFreeSpace}),
    [] (const auto& info) { return std::string (info.param.name); });

// 30000 times two characters plus x.wav make a name of 60005 characters, which still fits the
// 16-bit name length of a zip entry. Refusing it costs that entry alone, not the run.
TEST_F (Unpacking, OverlongNamesAreRefusedAndTheRestUnpacked)
{
    juce::String deep;
    for (int i = 0; i < 30000; ++i)
        deep << "a/";
    const auto zip =
        writeRawZip ({{deep + "x.wav", textBytes ("deep")}, {"b.wav", textBytes ("b")}});
    EXPECT_EQ (unpack (zip), Outcome::unpacked);
    EXPECT_EQ (namesInTarget(), juce::StringArray ("b.wav"));
}

// 200 folders make a name of 405 characters, which is accepted and flattened like a shallow one.
TEST_F (Unpacking, DeepNamesWithinTheLimitAreUnpacked)
{
    juce::String deep;
    for (int i = 0; i < 200; ++i)
        deep << "a/";
    const auto zip = writeRawZip ({{deep + "x.wav", textBytes ("deep")}});
    EXPECT_EQ (unpack (zip), Outcome::unpacked);
    EXPECT_EQ (namesInTarget(), juce::StringArray ("x.wav"));
}
