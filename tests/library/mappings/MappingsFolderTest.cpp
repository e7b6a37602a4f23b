/*
 * Checks how the samples folder is worked out from the stored settings and an older text file, and
 * how a new choice is saved. A table of starting states is written to disk and to the
 * configuration, then the folder is looked up twice and the settings left behind are compared. Two
 * further tests cover look-ups from two threads at once and the saving of a chosen folder.
 */
#include "library/mappings/MappingFileManager.h"

#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mappings_testing;

namespace
{
// What the configuration and the data folder hold before the first look-up.
struct FolderCase
{
    const char* name;
    const char* legacyText;  // "samplepath.txt"; nullptr: none. "$SETS" names the sets folder
    const char* setLocation; // a ".plvx" written here below the sets folder; nullptr: none
    bool customChosen;       // "customSamplePath" names a folder that does not exist
    const char* expected;    // "default", "sets" or "custom"
    const char* expectedSamplePath; // "samplepath" afterwards: "default" or "sets"
};

std::ostream& operator<< (std::ostream& out, const FolderCase& c) { return out << c.name; }

// Runs on a fresh home for each case, so a setting stored by one does not leak into the next.
struct SamplesFolderChoice : LibraryHome, ::testing::WithParamInterface<FolderCase>
{
};
} // namespace

TEST_P (SamplesFolderChoice, FollowsTheSettings)
{
    const auto& param = GetParam();
    const auto defaultFolder = home.getSystemDataFolder().getChildFile ("samples");
    const auto sets = folder ("old sets");
    const auto custom = folder ("chosen but gone");
    const auto legacy = Resources::getDataFolder().getChildFile ("samplepath.txt");

    ASSERT_TRUE (sets.createDirectory());
    if (param.setLocation != nullptr)
        writeText (sets.getChildFile (param.setLocation), "<Set/>");
    // The sets folder's path is known only at run time, so the table holds "$SETS" in its place.
    if (param.legacyText != nullptr)
        writeText (legacy,
                   juce::String (param.legacyText).replace ("$SETS", sets.getFullPathName()));
    if (param.customChosen)
        choose (custom);

    const auto expected = juce::String (param.expected) == "default" ? defaultFolder
                          : juce::String (param.expected) == "sets"  ? sets
                                                                     : custom;
    EXPECT_EQ (MappingFileManager::getMappingsFolder(), expected);

    // The default folder is made even when another one is the answer.
    EXPECT_TRUE (defaultFolder.isDirectory());
    EXPECT_FALSE (legacy.exists()) << "the legacy setting is consumed";
    const auto samplePath =
        juce::String (param.expectedSamplePath) == "sets" ? sets : defaultFolder;
    // "samplepath" is settled apart from the custom choice. In "CustomWinsEvenWhenMissing" the
    // look-up gives the custom folder, yet the sets folder is still stored here.
    EXPECT_EQ (config().getValue ("samplepath"), samplePath.getFullPathName());

    // Stored: a second look gives the same folder without the legacy file.
    EXPECT_EQ (MappingFileManager::getMappingsFolder(), expected);
}

// An old folder is adopted only if a set lies directly in it: "grand.plvx" is enough,
// "sub/grand.plvx" is not. The extension's case and a line break after the path do not matter.
INSTANTIATE_TEST_SUITE_P (
    Settings, SamplesFolderChoice,
    ::testing::Values (
        FolderCase{"DefaultCreatedAndStored", nullptr, nullptr, false, "default", "default"},
        FolderCase{"LegacyFolderWithASetAdopted", "$SETS", "grand.plvx", false, "sets", "sets"},
        FolderCase{"LegacyTextEndingInALineBreak", "$SETS\n", "grand.plvx", false, "sets", "sets"},
        FolderCase{"LegacyTextEndingInCrLf", "$SETS\r\n", "grand.PLVX", false, "sets", "sets"},
        FolderCase{"LegacyFolderWithSetsOnlyBelowIt", "$SETS", "sub/grand.plvx", false, "default",
                   "default"},
        FolderCase{"LegacyFolderWithoutSets", "$SETS", nullptr, false, "default", "default"},
        FolderCase{"LegacyTextNotAPath", "somewhere", nullptr, false, "default", "default"},
        FolderCase{"CustomWinsEvenWhenMissing", "$SETS", "grand.plvx", true, "custom", "sets"},
        FolderCase{"CustomWinsOverTheDefault", nullptr, nullptr, true, "custom", "default"}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LibraryHome, LegacySettingIsReadOnceWhenTwoThreadsAsk)
{
    const auto sets = folder ("old sets");
    writeText (sets.getChildFile ("grand.plvx"), "<Set/>");
    for (int round = 0; round < 20; ++round)
    {
        // The round before has stored "samplepath" and used up the text file, so both are reset to
        // make the next look-up a first one again.
        config().removeValue ("samplepath");
        writeText (Resources::getDataFolder().getChildFile ("samplepath.txt"),
                   sets.getFullPathName());

        // Each thread writes its own element and both are read after the join, so no lock is
        // needed.
        juce::File seen[2];
        std::thread other ([&] { seen[1] = MappingFileManager::getMappingsFolder(); });
        seen[0] = MappingFileManager::getMappingsFolder();
        other.join();

        // A thread that found the text file gone before the other had stored its content would get
        // the default folder instead.
        EXPECT_EQ (seen[0], sets) << "round " << round;
        EXPECT_EQ (seen[1], sets) << "round " << round;
    }
}

TEST_F (LibraryHome, ChosenFolderIsStoredAndSavedAtOnce)
{
    const auto chosen = folder ("chosen");
    ASSERT_TRUE (chosen.createDirectory());
    {
        MappingFileManager manager ({"piano"});
        manager.setMappingsFolder (chosen);
        EXPECT_EQ (MappingFileManager::getMappingsFolder(), chosen);
    }
    // Reads the file through a separate object, as config() could answer from memory. Nothing here
    // asks for a save, so the value has to be on disk by the time the manager is gone.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const juce::PropertiesFile onDisk (config().getFile(), options);
    EXPECT_EQ (onDisk.getValue ("customSamplePath"), chosen.getFullPathName());
}
