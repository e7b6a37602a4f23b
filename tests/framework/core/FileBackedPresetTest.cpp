/*
 * Checks how presets are read from disk, listed by category and saved again. Each test works in a
 * temporary home: helpers write files straight into the presets folder, a rescan through Resources
 * rebuilds the category map and the flat list of available presets, and the test compares names
 * with what it wrote. Files written by hand show up only after reloadPresetsMap, whereas a save
 * rescans by itself. The failure tests interrupt or block a save and then compare the old file
 * byte for byte and look for leftovers in its folder.
 */
#include "framework/core/FileBackedPreset.h"
#include "framework/core/Resources.h"
#include "platform/choc/Json.h"

#include "tests/framework/core/TestProcessor.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace
{
using Names = std::vector<std::string>;

// The description lets a test tell two saves under one name apart, or make the file longer without
// changing its path.
Preset makePreset (const std::string& name, const std::string& description = {})
{
    Preset preset;
    preset.name = name;
    preset.description = description;
    // One parameter with a value gives the reading test something to compare beyond the name.
    preset.paramStates.push_back ({"tone", 0.25f, "default", 0.0f, false});
    return preset;
}

// A home of its own, and a Resources object that lives as long as the test, so the one that
// FileBackedPreset reaches is this one.
struct PresetsFolder : ::testing::Test
{
    // The order of these members matters. They are initialised from top to bottom, so the
    // temporary home exists before Resources is created, and presets can then ask it for the
    // folder. They are destroyed in reverse, so the home goes last.
    testing_support::TempHome home;
    juce::SharedResourcePointer<Resources> resources;
    juce::File presets = resources->getPresetsFolder();

    // Creates missing parent folders, which lets a test name a file in a new category directly.
    // The checks are EXPECT and not ASSERT because ASSERT needs a function that returns nothing.
    juce::File writeFile (const juce::String& relativePath, const juce::String& text)
    {
        const auto file = presets.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // The file name and the preset's own name are set separately, so a test can make them
    // disagree. This goes around FileBackedPreset::save, so no rescan happens here.
    juce::File writePreset (const juce::String& relativePath, const std::string& name)
    {
        return writeFile (relativePath, choc::json::toString (makePreset (name).getState()));
    }

    // Follows the map's order and includes presets marked as unavailable. An unknown category
    // gives an empty list instead of an exception.
    Names namesIn (const juce::String& category) const
    {
        Names names;
        const auto& map = resources->getPresetsByCategory();
        if (const auto it = map.find (category); it != map.end())
            for (const auto& p : it->second)
                names.push_back (p.preset.name);
        return names;
    }

    std::vector<juce::String> categories() const
    {
        std::vector<juce::String> names;
        for (const auto& [name, presets] : resources->getPresetsByCategory())
            names.push_back (name);
        return names;
    }

    // Unlike namesIn, this holds only presets that may be used, from all categories in one list.
    Names availableNames() const
    {
        Names names;
        for (const auto& p : resources->getAvailablePresets())
            names.push_back (p.preset.name);
        return names;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    // The save must throw, saying which file and why.
    static void expectSaveFails (const Preset& preset, const juce::File& file, int error)
    {
        try
        {
            // The category is taken from the folder that holds the file, so file has to be
            // presets/category/name.pvpreset with the same name as the preset for the message
            // check below to match.
            FileBackedPreset::save (preset, file.getParentDirectory().getFileName().toStdString());
            ADD_FAILURE() << "the save reported success";
        }
        catch (const std::runtime_error& e)
        {
            const std::string message = e.what();
            EXPECT_NE (message.find (file.getFullPathName().toStdString()), std::string::npos)
                << message;
            // Compares the system's text for the error number, so a save that fails for some other
            // reason does not pass.
            EXPECT_NE (message.find (std::strerror (error)), std::string::npos) << message;
        }
    }

    // Paths below folder, relative to it, sorted.
    static std::vector<std::string> allFilesBelow (const juce::File& folder)
    {
        // Folders and hidden files are included, so a temporary file or an extra folder left by a
        // save shows up in the comparison.
        std::vector<std::string> paths;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            paths.push_back (file.getRelativePathFrom (folder).toStdString());
        // The order in which a directory is listed is not defined, and callers compare with fixed
        // lists.
        std::sort (paths.begin(), paths.end());
        return paths;
    }
};
/** Opens a FIFO for writing if the test is still stuck reading it after a while, so a read
    that blocks ends the test with a failure rather than hanging it. */
class FifoWatchdog
{
  public:
    explicit FifoWatchdog (const juce::File& fifoToWatch)
        : fifo (fifoToWatch), thread ([this] { watch(); })
    {
    }

    // The flag has to be set before joining, since watch() only returns once it sees it. Joining
    // then takes about one sleep of 10 ms at most.
    ~FifoWatchdog()
    {
        done = true;
        thread.join();
    }

    bool hadToUnblock() const noexcept { return unblocked; }

  private:
    const juce::File fifo;
    std::atomic<bool> done{false}, unblocked{false};
    // Declared last because the thread starts as soon as it is initialised and reads the path and
    // both flags at once.
    std::thread thread;

    void watch()
    {
        // Grants 200 sleeps of 10 ms, about two seconds, before stepping in. Checking done each
        // time lets a test that does not block finish quickly.
        for (int waitedMs = 0; ! done && waitedMs < 2000; waitedMs += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // Goes on after the first success, because a test may read the FIFO more than once and
        // each read could block.
        while (! done)
        {
            // Succeeds only while a reader is waiting in open().
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                // Set before the descriptor is closed: the blocked reader sees end of file only
                // after the close, so the flag is already up when the test thread goes on to check
                // it.
                unblocked = true;
                ::close (fd);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
};

juce::File makeFifo (const juce::File& file)
{
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
    return file;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F (PresetsFolder, ReadsThePresetAndKeepsItsFile)
{
    const auto file = writePreset ("Keys/Grand.pvpreset", "Grand");
    // With no processor to ask, nothing can refuse the preset, so it counts as available.
    const auto read = FileBackedPreset::createFromFile (file, nullptr);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->file, file);
    EXPECT_EQ (read->preset.name, "Grand");
    EXPECT_EQ (read->preset.paramStates, makePreset ("Grand").paramStates);
    EXPECT_TRUE (read->preset.available);
}

// These are ordinary cases of having no preset, reported by an empty optional. Text that is
// present but wrong throws instead, as BadTextOrBadPresetThrows shows.
TEST_F (PresetsFolder, MissingEmptyOrFolderGivesNothing)
{
    EXPECT_FALSE (
        FileBackedPreset::createFromFile (presets.getChildFile ("Keys/None.pvpreset"), nullptr));
    EXPECT_FALSE (
        FileBackedPreset::createFromFile (writeFile ("Keys/Empty.pvpreset", ""), nullptr));
    EXPECT_FALSE (FileBackedPreset::createFromFile (presets, nullptr));
}

TEST_F (PresetsFolder, FifoNamedLikeAPresetIsNeitherReadNorListed)
{
    const auto fifo = makeFifo (presets.getChildFile ("Keys/Pipe.pvpreset"));
    writePreset ("Keys/Grand.pvpreset", "Grand");

    // Has to be running before the first read, since opening a FIFO for reading waits until a
    // writer appears. It covers both the direct read and the rescan.
    FifoWatchdog watchdog (fifo);
    EXPECT_FALSE (FileBackedPreset::createFromFile (fifo, nullptr));
    resources->reloadPresetsMap (nullptr);

    EXPECT_FALSE (watchdog.hadToUnblock()) << "reading the FIFO blocked";
    EXPECT_EQ (availableNames(), (Names{"Grand"}));
}

TEST_F (PresetsFolder, BadTextOrBadPresetThrows)
{
    // Two kinds of error are told apart: JSON cut off in the middle fails in the parser, while
    // well-formed JSON without the required members fails when the preset is built from it.
    EXPECT_THROW (
        FileBackedPreset::createFromFile (writeFile ("Keys/A.pvpreset", "{\"name\":"), nullptr),
        choc::json::ParseError);
    EXPECT_THROW (FileBackedPreset::createFromFile (
                      writeFile ("Keys/B.pvpreset", R"({"name": "B"})"), nullptr),
                  choc::value::Error);
}

// ---------------------------------------------------------------------------------------------
// Rescanning

TEST_F (PresetsFolder, CategoriesByCodePointAndPresetsByTheirNameBytes)
{
    writePreset ("pads/Warm.pvpreset", "Warm");
    writePreset ("Zed/Last.pvpreset", "Last");
    // The numbers in the file names run in another order than the preset names, so sorting by file
    // name would give a different list.
    writePreset ("Keys/3.pvpreset", "alpha");
    writePreset ("Keys/1.pvpreset", "Zeta");
    writePreset ("Keys/2.pvpreset", "Alpha");
    writePreset ("Keys/4.pvpreset", "\xc3\x89lan"); // "Élan": its first byte is above 'z'
    writePreset ("Keys/5.pvpreset", "Alp");
    writePreset ("Bass/Sub.pvpreset", "Sub");

    resources->reloadPresetsMap (nullptr);

    // Capitals come before lower-case letters, so Zed precedes pads, where an alphabetical order
    // blind to case would put it last.
    EXPECT_EQ (categories(), (std::vector<juce::String>{"Bass", "Keys", "Zed", "pads"}));
    EXPECT_EQ (namesIn ("Keys"), (Names{"Alp", "Alpha", "Zeta", "alpha", "\xc3\x89lan"}));
    // The flat list is the categories' lists joined in the order of the map, not one list sorted
    // by name.
    EXPECT_EQ (availableNames(),
               (Names{"Sub", "Alp", "Alpha", "Zeta", "alpha", "\xc3\x89lan", "Last", "Warm"}));
}

TEST_F (PresetsFolder, FolderExtensionsAreDroppedAndTheLaterFolderWins)
{
    writePreset ("Bass.old/Old.pvpreset", "Old");
    resources->reloadPresetsMap (nullptr);
    EXPECT_EQ (categories(), (std::vector<juce::String>{"Bass"}));
    EXPECT_EQ (namesIn ("Bass"), (Names{"Old"}));

    // Both folders now map to the category Bass. The expected result shows that their presets are
    // not merged: the list of Bass.old replaces that of Bass.new, although Bass.new was created
    // second, because the names decide which comes later.
    writePreset ("Bass.new/New.pvpreset", "New");
    resources->reloadPresetsMap (nullptr);
    EXPECT_EQ (namesIn ("Bass"), (Names{"Old"}));
}

// A preset counts only exactly one folder below the presets folder: Lost lies one level too deep
// and Loose one too high.
TEST_F (PresetsFolder, ExtensionIsCaseBlindAndOnlyCategoryFoldersAreListed)
{
    writePreset ("Keys/Grand.PVPRESET", "Grand");
    writePreset ("Keys/Deeper/Lost.pvpreset", "Lost");
    writePreset ("Loose.pvpreset", "Loose");
    resources->reloadPresetsMap (nullptr);
    EXPECT_EQ (availableNames(), (Names{"Grand"}));
}

TEST_F (PresetsFolder, InvalidFilesAreSkippedAndReportedWhileTheRestIsListed)
{
    writePreset ("Keys/Good.pvpreset", "Good");
    writeFile ("Keys/Broken.pvpreset", "{ not json");
    writeFile ("Keys/NoParams.pvpreset", R"({"name": "NoParams"})");
    writeFile ("Keys/Empty.pvpreset", "");
    writePreset ("Pads/Other.pvpreset", "Other");

    ::testing::internal::CaptureStderr();
    resources->reloadPresetsMap (nullptr);
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (availableNames(), (Names{"Good", "Other"}));
    EXPECT_NE (said.find ("Broken.pvpreset"), std::string::npos) << said;
    EXPECT_NE (said.find ("NoParams.pvpreset"), std::string::npos) << said;
    // An empty file reads as no preset rather than as an error, so it is skipped without a
    // message.
    EXPECT_EQ (said.find ("Empty.pvpreset"), std::string::npos) << said;
}

namespace
{
// A returned text is the reason why the preset cannot be used; nullopt accepts it. Starting rfind
// at 0 tests the prefix only, so an X later in the name does not count.
Preset::Availability refuseNamesStartingWithX (Preset& preset)
{
    if (preset.name.rfind ("X", 0) == 0)
        return "needs its samples";
    return std::nullopt;
}
} // namespace

TEST_F (PresetsFolder, UnavailablePresetsStayInTheMapButLeaveTheList)
{
    writePreset ("Keys/A.pvpreset", "A");
    writePreset ("Keys/X.pvpreset", "Xylo");

    testing_support::TestProcessor processor;
    processor.availability = refuseNamesStartingWithX;
    resources->reloadPresetsMap (&processor);

    // The map keeps the refused preset, with the reason in its errorString, while the flat list
    // leaves it out. Xylo is at index 1 because A sorts before it.
    EXPECT_EQ (namesIn ("Keys"), (Names{"A", "Xylo"}));
    EXPECT_EQ (resources->getPresetsByCategory().at ("Keys")[1].preset.errorString,
               "needs its samples");
    EXPECT_EQ (availableNames(), (Names{"A"}));

    // A save rescans without a processor: everything counts as available again.
    FileBackedPreset::save (makePreset ("B"), "Keys");
    EXPECT_EQ (availableNames(), (Names{"A", "B", "Xylo"}));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F (PresetsFolder, SaveWritesOneLineOfJsonAndRescans)
{
    // The line break in the description has to be escaped in the JSON, otherwise the file would
    // have two lines and the check for a raw newline below would fail.
    const auto preset = makePreset ("Grand", "line one\nline two");
    const auto saved = FileBackedPreset::save (preset, "Keys");

    EXPECT_EQ (saved.file, presets.getChildFile ("Keys/Grand.pvpreset"));
    EXPECT_EQ (saved.preset.description, preset.description);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), choc::json::toString (preset.getState()));
    EXPECT_EQ (bytes.toString().indexOfChar ('\n'), -1);
    // There is no reloadPresetsMap call before this, so the name can only come from the rescan
    // done by the save.
    EXPECT_EQ (availableNames(), (Names{"Grand"}));
}

TEST_F (PresetsFolder, SaveOverwritesThePresetOfTheSameName)
{
    FileBackedPreset::save (makePreset ("Grand", "first"), "Keys");
    FileBackedPreset::save (makePreset ("Grand", "second"), "Keys");

    EXPECT_EQ (allFilesBelow (presets.getChildFile ("Keys")).size(), 1u);
    ASSERT_EQ (resources->getAvailablePresets().size(), 1u);
    EXPECT_EQ (resources->getAvailablePresets()[0].preset.description, "second");
}

TEST_F (PresetsFolder, SaveRefusesPathsOutOfItsCategoryAndWritesNothing)
{
    const auto outside = juce::File ("/tmp/x.pvpreset");
    // If the file were there already, the last check of this test would say nothing about the
    // saves.
    ASSERT_FALSE (outside.exists());

    EXPECT_THROW (FileBackedPreset::save (makePreset ("a/b"), "Keys"), std::invalid_argument);
    // getChildFile takes an absolute path as it stands, so joining this name to the category
    // folder would lead out of it altogether.
    EXPECT_THROW (FileBackedPreset::save (makePreset ("/tmp/x"), "Keys"), std::invalid_argument);
    for (const auto* category : {"a/b", ".", "..", ""})
        EXPECT_THROW (FileBackedPreset::save (makePreset ("Grand"), category),
                      std::invalid_argument)
            << '"' << category << '"';

    // The missing Keys folder shows that a save is refused before any folder is created.
    EXPECT_EQ (allFilesBelow (Resources::getDataFolder()), (Names{"Presets", "error-log.txt"}));
    EXPECT_FALSE (outside.exists());
}

TEST_F (PresetsFolder, SavePastTheFileSizeLimitThrowsAndKeepsTheOldPresetByteForByte)
{
    const auto old = FileBackedPreset::save (makePreset ("Grand", "first"), "Keys").file;
    const auto oldBytes = bytesOf (old);
    // Makes sure the limit separates the two presets: the old one fits below 200 bytes, while the
    // new one has 1000 in its description alone.
    ASSERT_LT (oldBytes.getSize(), 200u);

    const auto longer = makePreset ("Grand", std::string (1000, 'x'));
    {
        // The limit ends with this block, since the save further down has to succeed again.
        testing_support::ScopedFileSizeLimit limit (200);
        expectSaveFails (longer, old, EFBIG);
    }

    EXPECT_EQ (bytesOf (old), oldBytes);
    EXPECT_EQ (allFilesBelow (presets.getChildFile ("Keys")), (Names{"Grand.pvpreset"}));

    // The list is as it was: the next save of the same preset works.
    resources->reloadPresetsMap (nullptr);
    ASSERT_EQ (resources->getAvailablePresets().size(), 1u);
    EXPECT_EQ (resources->getAvailablePresets()[0].preset.description, "first");
    FileBackedPreset::save (longer, "Keys");
    EXPECT_EQ (resources->getAvailablePresets()[0].preset.description, longer.description);
}

TEST_F (PresetsFolder, SaveIntoAReadOnlyFolderThrowsAndKeepsTheOldPresetByteForByte)
{
    const auto old = FileBackedPreset::save (makePreset ("Grand", "first"), "Keys").file;
    const auto oldBytes = bytesOf (old);
    const auto keys = old.getParentDirectory();
    // Takes write permission from the folder only, not from the preset in it. A save that wrote
    // over the file in place could still succeed, so the expected error shows that a new entry in
    // the folder is needed.
    ASSERT_EQ (::chmod (keys.getFullPathName().toRawUTF8(), 0555), 0);

    {
        // Root passes over permission bits, so the chmod alone would not make the save fail when
        // the tests run as root.
        testing_support::ScopedPermissionChecks permissions;
        expectSaveFails (makePreset ("Grand", "second"), old, EACCES);
    }

    // Gives write permission back so that the folder can be emptied when the test is over.
    ASSERT_EQ (::chmod (keys.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (bytesOf (old), oldBytes);
    EXPECT_EQ (allFilesBelow (keys), (Names{"Grand.pvpreset"}));
}

TEST_F (PresetsFolder, CrashInTheMiddleOfASaveLeavesTheOldPresetAndNothingListedBesideIt)
{
    const auto old = FileBackedPreset::save (makePreset ("Grand", "first"), "Keys").file;
    const auto oldBytes = bytesOf (old);

    // Going past the limit raises SIGXFSZ, which kills the child in mid-write, so no clean-up code
    // runs there. The test process itself carries on and looks at what is left.
    const auto status = testing_support::runInChildKilledPastFileSize (
        200,
        [] { FileBackedPreset::save (makePreset ("Grand", std::string (1000, 'x')), "Keys"); });
    // A child that ended normally would mean the save was never cut off, and the checks below
    // would prove nothing.
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;

    EXPECT_EQ (bytesOf (old), oldBytes);
    Names presetNames;
    const auto left = allFilesBelow (old.getParentDirectory());
    for (const auto& name : left)
        if (juce::String (name).endsWithIgnoreCase (".pvpreset"))
            presetNames.push_back (name);
    // The two entries are the old preset and the partial file. The partial one must not end in
    // .pvpreset, or the rescan below would pick it up and report it.
    EXPECT_EQ (left.size(), 2u) << "the cut-off file stays where the crash left it";
    EXPECT_EQ (presetNames, (Names{"Grand.pvpreset"}));

    ::testing::internal::CaptureStderr();
    resources->reloadPresetsMap (nullptr);
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (availableNames(), (Names{"Grand"}));
    EXPECT_EQ (said, "");
}

TEST_F (PresetsFolder, NameNearTheFileNameLimitSavesWhenTheTargetFits)
{
    // 246 bytes and the extension make 255, the limit for one name.
    const std::string name (246, 'n');
    // A temporary file named by adding to the target's name would go past 255 bytes and fail here,
    // so the save cannot build its name that way.
    const auto saved = FileBackedPreset::save (makePreset (name), "Keys");
    EXPECT_EQ (saved.file.getFileName().toStdString(), name + ".pvpreset");
    EXPECT_EQ (availableNames(), (Names{name}));
}

TEST_F (PresetsFolder, SaveThatCannotWriteThrowsAndKeepsWhatWasThere)
{
    writeFile ("Bass", "a file where the category folder should be");
    // This is a runtime_error, as for other failed writes; invalid_argument is for names that are
    // refused beforehand.
    EXPECT_THROW (FileBackedPreset::save (makePreset ("Sub"), "Bass"), std::runtime_error);
    EXPECT_TRUE (presets.getChildFile ("Bass").existsAsFile());

    // A folder in the way of the preset file, holding something.
    writeFile ("Keys/Grand.pvpreset/inside", "x");
    EXPECT_THROW (FileBackedPreset::save (makePreset ("Grand"), "Keys"), std::runtime_error);
    // The save may not clear the folder away to make room for its file.
    EXPECT_TRUE (presets.getChildFile ("Keys/Grand.pvpreset").isDirectory());
}

// ---------------------------------------------------------------------------------------------
// Paths and the page form

TEST_F (PresetsFolder, RelativePathIsFromThePresetsFolder)
{
    // No file is written for either preset, so the path is worked out from the names alone.
    FileBackedPreset inside{makePreset ("Grand"), presets.getChildFile ("Keys/Grand.pvpreset")};
    EXPECT_EQ (inside.getPresetRelativePath(), "Keys/Grand.pvpreset");

    FileBackedPreset outside{makePreset ("Grand"), home.getHome().getChildFile ("Grand.pvpreset")};
    EXPECT_TRUE (outside.getPresetRelativePath().startsWith ("../"))
        << outside.getPresetRelativePath();
}

TEST_F (PresetsFolder, PageFormAddsPathAndFavoriteLast)
{
    // Copies of a ValueTree share one underlying tree, so appending to this local one changes the
    // favorites that getUIState looks up.
    auto favorites = resources->getFavoritesTree();
    favorites.appendChild (juce::ValueTree ("favorite", {{"path", "Keys/Grand.pvpreset"}}),
                           nullptr);
    favorites.appendChild (juce::ValueTree ("favorite", {{"path", "keys/upright.pvpreset"}}),
                           nullptr);

    const FileBackedPreset grand{makePreset ("Grand"),
                                 presets.getChildFile ("Keys/Grand.pvpreset")};
    const auto state = grand.getUIState();
    const auto members = state.size();
    // Stops the test before members - 2 could wrap around below zero, as the count is unsigned.
    ASSERT_GE (members, 2u);
    EXPECT_EQ (state.getObjectMemberAt (members - 2).name, "path");
    EXPECT_EQ (state["path"].getString(), "Keys/Grand.pvpreset");
    EXPECT_EQ (state.getObjectMemberAt (members - 1).name, "favorite");
    EXPECT_TRUE (state["favorite"].getBool());
    EXPECT_EQ (state["name"].getString(), "Grand");

    // Paths are case-sensitive here.
    const FileBackedPreset upright{makePreset ("Upright"),
                                   presets.getChildFile ("Keys/Upright.pvpreset")};
    EXPECT_FALSE (upright.getUIState()["favorite"].getBool());
}
