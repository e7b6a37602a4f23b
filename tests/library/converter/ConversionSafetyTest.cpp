/*
 * Runs set conversions that are stopped, cannot write their results or get unusable input, and
 * checks that the files on disk stay as they were and that the converter still serves a later
 * request. Each test queues a set through ConverterWithListener, which blocks until the listener
 * has recorded the request as converted or not converted. The tests then compare folder listings,
 * file bytes and what was written to stderr. One fixture holds a convertible set with earlier
 * results beside it; a table of bad sets feeds a parameterized test, and a last test covers a
 * monolith that is only read.
 */
#include "library/converter/SampleMapConverter.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace converter_testing;
using namespace testing_support;

namespace
{
const char* const organSet = R"xml(<Set name="Organ" monolithpath="MONOLITH">
  <Layer layername="Pipes" trigger="Note On">
    <sounds><sound usingMonolith="1" monolithEndSample="1000" endSample="1000" rootMidiNote="60"/></sounds>
  </Layer>
</Set>)xml";

juce::String organ (const juce::String& monolithPath)
{
    // The replacement is case-sensitive, so it changes only the upper-case MONOLITH and leaves
    // monolithpath, usingMonolith and monolithEndSample alone.
    return juce::String (organSet).replace ("MONOLITH", monolithPath);
}

// An organ set beside a FLAC monolith, with an earlier WAV copy and mapping already there.
struct OrganFolder : ::testing::Test
{
    TempDir dir;
    juce::File folder = dir / "Organ";
    juce::File monolith =
        writeAudioFile (folder.getChildFile ("organ.flac"), {48000.0, 1, 16, 450000, frameCode()});
    juce::File setFile = writeText (folder.getChildFile ("organ.plvx"), organ ("organ.flac"));
    // Both earlier results are plain text, not real audio or a real mapping, so a conversion that
    // replaces them changes their bytes.
    juce::File earlierCopy = writeText (folder.getChildFile ("organ.wav"), "the earlier copy");
    juce::File earlierMapping =
        writeText (folder.getChildFile ("organ.sm2"), "the earlier mapping");
    // Members are initialised in declaration order, so these snapshots are taken after the files
    // above were written. A test that rewrites one of the files must take its snapshot again.
    juce::MemoryBlock copyBytes = bytesOf (earlierCopy);
    juce::MemoryBlock mappingBytes = bytesOf (earlierMapping);
    ConverterWithListener converting;

    void expectUntouched()
    {
        EXPECT_EQ (bytesOf (earlierCopy), copyBytes);
        EXPECT_EQ (bytesOf (earlierMapping), mappingBytes);
        // entriesOf lists hidden names too, so a temporary file left behind makes this fail.
        EXPECT_EQ (entriesOf (folder), (std::vector<juce::String>{"organ.flac", "organ.plvx",
                                                                  "organ.sm2", "organ.wav"}));
        EXPECT_TRUE (converting.listener.getConverted().empty());
    }

    void expectConvertedAfterwards()
    {
        // Uses the same converter as the failed request, which shows that the failure did not
        // leave it stuck. The count of 1 holds only if nothing was converted before.
        converting.convert (setFile);
        ASSERT_EQ (converting.listener.getConverted().size(), 1u);
        EXPECT_TRUE (sampler2::FileBackedMapping::fromFile (earlierMapping).has_value());
    }
};
} // namespace

TEST_F (OrganFolder, AnExitRequestDuringReencodingLeavesTheFilesAsTheyWere)
{
    std::vector<juce::String> seenDuringCopy;
    converting.listener.onProgress = [&] (const RecordingListener::Progress& report)
    {
        // The hook runs on the converter's thread, at the first report. The test may read
        // seenDuringCopy after convert() returns, because the listener records the request's end
        // later, under the mutex that the waiting side also takes.
        if (report.progress == 0.0f)
        {
            seenDuringCopy = entriesOf (folder);
            converting.converter.signalThreadShouldExit();
        }
    };
    ::testing::internal::CaptureStderr();
    converting.convert (setFile);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), ""); // a stop is not a failure

    // Nothing was reported after 0, so the copy stopped without going on to a further report.
    EXPECT_EQ (converting.listener.getProgressValues(), std::vector<float>{0.0f});
    ASSERT_EQ (converting.listener.getNotConverted().size(), 1u);
    EXPECT_EQ (converting.listener.getNotConverted()[0].setFile, setFile);
    expectUntouched();

    // The copy was written to a hidden sibling that no pass over the folder takes for a
    // mapping or a set.
    ASSERT_EQ (seenDuringCopy.size(), 5u);
    // Five names are the folder's four and the temporary one. The list is sorted and a dot sorts
    // before letters, so the hidden file comes first.
    const auto sibling = seenDuringCopy[0];
    EXPECT_TRUE (sibling.startsWith (".organ.wav.")) << sibling;
    EXPECT_TRUE (sibling.endsWith (".tmp")) << sibling;

    // With the hook still set, the next conversion would be told to exit at its own first report.
    converting.listener.onProgress = nullptr;
    // The request has ended, but the thread told to exit may still be running. Waiting, with -1
    // for no time limit, makes sure it is gone before the next request is queued.
    converting.converter.waitForThreadToExit (-1);
    expectConvertedAfterwards(); // a later request starts the thread again
}

TEST_F (OrganFolder, AReadOnlyFolderLeavesTheFilesAsTheyWere)
{
    // Without write permission on the folder no file can be created, removed or renamed in it,
    // though those inside can still be read.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    ::testing::internal::CaptureStderr();
    // Root ignores permission bits, so the request is made without that privilege. It is this
    // converter's first request, and a thread started for it inherits the restriction.
    runWithoutFilePrivileges ([&] { converting.convert (setFile); });
    const auto said = ::testing::internal::GetCapturedStderr();
    // Write permission returns before the checks, since the conversion at the end has to write
    // here.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);

    // No progress at all means that the request failed before re-encoding began.
    EXPECT_TRUE (converting.listener.getProgress().empty());
    EXPECT_EQ (converting.listener.getNotConverted().size(), 1u);
    // One newline stands for one message line, which must name the set.
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE (said.find (setFile.getFullPathName().toStdString()), std::string::npos) << said;
    expectUntouched();
    expectConvertedAfterwards();
}

TEST_F (OrganFolder, AMappingThatCannotBeReplacedLeavesTheFilesAsTheyWere)
{
    // A WAV monolith needs no copy: only the mapping is to be written.
    writeAudioFile (folder.getChildFile ("organ.wav"), {48000.0, 1, 16, 2000, frameCode()});
    // organ.wav is the file that earlierCopy names, so its snapshot has to follow the new content.
    copyBytes = bytesOf (earlierCopy);
    writeText (setFile, organ ("organ.wav"));
    // Only the mapping is read-only; the folder stays writable. On Linux, renaming a new file over
    // it needs just the folder's permission, so an unchanged mapping shows that its own mode was
    // respected.
    ASSERT_EQ (::chmod (earlierMapping.getFullPathName().toRawUTF8(), 0444), 0);

    ::testing::internal::CaptureStderr();
    runWithoutFilePrivileges ([&] { converting.convert (setFile); });
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ (converting.listener.getNotConverted().size(), 1u);
    expectUntouched();

    ASSERT_EQ (::chmod (earlierMapping.getFullPathName().toRawUTF8(), 0644), 0);
    expectConvertedAfterwards();
}

TEST_F (OrganFolder, AFolderInPlaceOfTheMappingIsLeftAlone)
{
    ASSERT_TRUE (earlierMapping.deleteFile());
    // create() also makes missing parent folders, so organ.sm2 becomes a folder with a file in it.
    // expectUntouched() would not fit here, as it compares the mapping's bytes.
    ASSERT_TRUE (earlierMapping.getChildFile ("inside.txt").create());
    ::testing::internal::CaptureStderr();
    converting.convert (setFile);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (converting.listener.getNotConverted().size(), 1u);
    EXPECT_TRUE (earlierMapping.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (converting.listener.getConverted().empty());
}

namespace
{
// One way for a request to fail. make runs after the test has put a valid organ.wav into the
// folder, so a case can name that monolith and leave its own defect as the only reason to fail.
struct BadSet
{
    const char* name;
    std::function<juce::File (const juce::File& folder)> make;
};

// Each writes what it needs into the folder and returns the file to request.
const BadSet badSets[] = {
    {"missing set", [] (const juce::File& f) { return f.getChildFile ("none.plvx"); }},
    {"folder as set",
     [] (const juce::File& f)
     {
         (f.getChildFile ("folder.plvx")).createDirectory();
         return f.getChildFile ("folder.plvx");
     }},
    {"fifo as set",
     [] (const juce::File& f)
     {
         ::mkfifo ((f.getChildFile ("fifo.plvx")).getFullPathName().toRawUTF8(), 0644);
         // Opening a fifo for reading normally blocks until someone opens it for writing, and
         // nobody does. A converter stuck there would make convert() throw after 60 seconds.
         return f.getChildFile ("fifo.plvx");
     }},
    {"not XML",
     [] (const juce::File& f) { return writeText (f.getChildFile ("text.plvx"), "not a set"); }},
    {"empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.plvx"), ""); }},
    {"missing monolith", [] (const juce::File& f)
     { return writeText (f.getChildFile ("a.plvx"), organ ("gone.flac")); }},
    {"empty monolith path",
     [] (const juce::File& f) { return writeText (f.getChildFile ("a.plvx"), organ ("")); }},
    {"monolith not audio",
     [] (const juce::File& f)
     {
         writeText (f.getChildFile ("text.flac"), "not audio");
         return writeText (f.getChildFile ("a.plvx"), organ ("text.flac"));
     }},
    {"monolith a fifo",
     [] (const juce::File& f)
     {
         ::mkfifo ((f.getChildFile ("fifo.flac")).getFullPathName().toRawUTF8(), 0644);
         // Here the set can be read and the monolith is what could block.
         return writeText (f.getChildFile ("a.plvx"), organ ("fifo.flac"));
     }},
    {"monolith in a folder above",
     [] (const juce::File& f)
     {
         // A FLAC monolith needs a WAV copy, which would land outside the set's folder. The test
         // checks that Above still holds one file. A WAV in such a place is accepted, as the last
         // test shows.
         writeAudioFile (f.getSiblingFile ("Above/m.flac"), {44100.0, 1, 16, 100, frameCode()});
         return writeText (f.getChildFile ("a.plvx"), organ ("../Above/m.flac"));
     }},
    {"monolith by absolute path elsewhere",
     [] (const juce::File& f)
     {
         const auto m =
             writeAudioFile (f.getSiblingFile ("Far/m.aiff"), {44100.0, 1, 16, 100, frameCode()});
         return writeText (f.getChildFile ("a.plvx"), organ (m.getFullPathName()));
     }},
    {"monolith through a link to elsewhere",
     [] (const juce::File& f)
     {
         writeAudioFile (f.getSiblingFile ("Linked/m.flac"), {44100.0, 1, 16, 100, frameCode()});
         // The link is made inside the set's folder and points to Linked. The path link/m.flac has
         // no dots and is not absolute, so its text alone does not show that it leads out.
         f.getSiblingFile ("Linked").createSymbolicLink (f.getChildFile ("link"), true);
         return writeText (f.getChildFile ("a.plvx"), organ ("link/m.flac"));
     }},
    {"entity naming another file",
     [] (const juce::File& f)
     {
         // If the parser loaded the entity, this text would become the set's name and could turn
         // up in a message; the test searches stderr for it.
         writeText (f.getChildFile ("secret.txt"), "SECRET");
         return writeText (f.getChildFile ("a.plvx"),
                           "<!DOCTYPE Set [<!ENTITY s SYSTEM \"secret.txt\">]>" +
                               organ ("organ.wav").replace ("name=\"Organ\"", "name=\"&s;\""));
     }},
    {"entity naming itself",
     [] (const juce::File& f)
     {
         // Each expansion of e yields two more, so n rounds give 2 to the power n references and
         // full expansion never ends.
         return writeText (f.getChildFile ("a.plvx"),
                           "<!DOCTYPE Set [<!ENTITY e \"&e;&e;\">]>" +
                               organ ("organ.wav").replace ("name=\"Organ\"", "name=\"&e;\""));
     }},
    {"elements nested without end",
     [] (const juce::File& f)
     {
         // 200000 opening tags and no closing one: a parser that calls itself for each level would
         // go that deep into the stack.
         return writeText (f.getChildFile ("a.plvx"),
                           juce::String::repeatedString ("<multi>", 200000));
     }},
    {"sample rate no WAV file holds",
     [] (const juce::File& f)
     {
         writeAudioFile (f.getChildFile ("m.flac"), {44100.0, 1, 16, 100, frameCode()});
         // A WAV header keeps the sample rate in 32 bits, at most 4294967295, so 1e300 cannot be
         // stored. The monolith itself is a valid file.
         return writeText (
             f.getChildFile ("a.plvx"),
             organ ("m.flac").replace ("<sound ", "<sound sourceSampleRate=\"1e300\" "));
     }},
};

class BadSetTest : public ::testing::TestWithParam<BadSet>
{
};
} // namespace

TEST_P (BadSetTest, EndsTheRequestQuietlyAndWritesNothing)
{
    TempDir dir;
    const auto folder = dir / "Sets";
    folder.createDirectory();
    writeAudioFile (folder.getChildFile ("organ.wav"), {48000.0, 1, 16, 2000, frameCode()});
    const auto setFile = GetParam().make (folder);
    // Both listings are taken after make, so what the case itself wrote counts as already there.
    const auto before = entriesOf (dir.getFile());
    const auto inside = entriesOf (folder);

    ConverterWithListener converting;
    ::testing::internal::CaptureStderr();
    converting.convert (setFile);
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE (converting.listener.getConverted().empty());
    ASSERT_EQ (converting.listener.getNotConverted().size(), 1u);
    EXPECT_EQ (converting.listener.getNotConverted()[0].setFile, setFile);
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE (said.find (setFile.getFullPathName().toStdString()), std::string::npos) << said;
    EXPECT_EQ (said.find ("SECRET"), std::string::npos) << said;
    EXPECT_EQ (entriesOf (dir.getFile()), before);
    EXPECT_EQ (entriesOf (folder), inside);
    for (const auto& name : {"Above", "Far", "Linked"})
    {
        // Only the cases that place a monolith elsewhere create one of these folders; for the
        // others the check is skipped.
        if ((dir / name).isDirectory())
        {
            EXPECT_EQ (entriesOf (dir / name).size(), 1u) << name; // no copy beside it
        }
    }

    // The thread goes on with the next request.
    const auto good = writeText (folder.getChildFile ("good.plvx"), organ ("organ.wav"));
    // The same converter and the valid organ.wav are used, so success here shows that the bad set
    // did not stop later requests.
    converting.convert (good);
    EXPECT_EQ (converting.listener.getConverted().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Sets, BadSetTest, ::testing::ValuesIn (badSets),
                          [] (const auto& info)
                          {
                              // gtest allows only letters, digits and underscores in these names,
                              // and they must be unique. A new case's name may therefore use
                              // letters, digits and spaces only.
                              auto name = juce::String (info.param.name).replace (" ", "_");
                              return name.toStdString();
                          });

TEST (OutsideMonolith, AWavMonolithOutsideTheSetsFolderIsOnlyRead)
{
    TempDir dir;
    const auto monolith =
        writeAudioFile (dir / "Shared/organ.wav", {48000.0, 1, 16, 2000, frameCode()});
    const auto bytes = bytesOf (monolith);
    const auto setFile = writeText (dir / "Sets/organ.plvx", organ ("../Shared/organ.wav"));
    ConverterWithListener converting;
    converting.convert (setFile);

    const auto converted = converting.listener.getConverted();
    ASSERT_EQ (converted.size(), 1u);
    // The mapping refers to the original file, with the .. in the set's path resolved, and not to
    // a copy beside the set.
    EXPECT_EQ (
        converted[0].mapping.state->layers[0].noteGroups[0].soundPoints[0].soundInfo->sourceFile,
        monolith);
    EXPECT_EQ (bytesOf (monolith), bytes);
    // The bytes and this listing together show that the folder was not written to: the file is the
    // same and nothing was added.
    EXPECT_EQ (entriesOf (dir / "Shared"), (std::vector<juce::String>{"organ.wav"}));
}
