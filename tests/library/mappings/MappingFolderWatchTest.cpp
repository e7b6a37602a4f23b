/*
 * Checks that the manager's cache follows changes on disk without a rescan being asked for. The
 * tests choose a temporary folder, build a manager, change files and then pump messages until the
 * cached names show the change or the time limit runs out. The changes are made after the
 * manager's first results are in, so the first scan alone cannot pass a test.
 */
#include "library/mappings/MappingFileManager.h"

#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

using namespace mappings_testing;
using testing_support::pumpMessagesUntil;

namespace
{
// Covers the watcher's batch window, the poll of a missing folder and the pass itself.
constexpr int noticeMs = 5000;

bool isCached (MappingFileManager& manager, const juce::String& fileName)
{
    const auto names = cachedNames (manager);
    return std::find (names.begin(), names.end(), fileName) != names.end();
}

// Gives up after noticeMs and returns false, so callers have to check the result.
bool awaitCached (MappingFileManager& manager, const juce::String& fileName)
{
    return pumpMessagesUntil ([&] { return isCached (manager, fileName); }, noticeMs);
}
} // namespace

TEST_F (LibraryHome, NewMappingInTheWatchedFolderJoinsByItself)
{
    const auto samples = folder ("samples");
    ASSERT_TRUE (samples.createDirectory());
    choose (samples);
    MappingFileManager manager ({"piano"});
    ASSERT_TRUE (awaitFirstScan (manager));

    // The file goes into a subfolder, so the watch has to reach below the chosen level.
    writeNamed (samples.getChildFile ("sub/new.sm2"));
    EXPECT_TRUE (awaitCached (manager, "new.sm2"));
}

TEST_F (LibraryHome, FolderChosenLaterIsWatched)
{
    choose (folder ("missing at start"));
    MappingFileManager manager ({"piano"});
    ASSERT_TRUE (awaitFirstScan (manager));

    const auto later = folder ("chosen later");
    // Written before the switch, so the switch itself has to bring in the content. "added.sm2",
    // written after it, then shows that the new folder is also watched.
    writeNamed (later.getChildFile ("there.sm2"));
    manager.setMappingsFolder (later);
    ASSERT_TRUE (awaitCached (manager, "there.sm2"));

    writeNamed (later.getChildFile ("added.sm2"));
    EXPECT_TRUE (awaitCached (manager, "added.sm2"));
}

TEST_F (LibraryHome, ChosenFolderMadeAfterTheChoiceIsWatched)
{
    choose (folder ("samples"));
    MappingFileManager manager ({"piano"});
    ASSERT_TRUE (awaitFirstScan (manager));

    const auto chosen = folder ("not yet there");
    manager.setMappingsFolder (chosen);
    // Lets the manager run for a while with the chosen folder still absent, so the folder has to
    // be noticed later.
    testing_support::pumpMessagesFor (100);

    writeNamed (chosen.getChildFile ("first.sm2")); // makes the folder too
    ASSERT_TRUE (awaitCached (manager, "first.sm2"));

    writeNamed (chosen.getChildFile ("second.sm2"));
    EXPECT_TRUE (awaitCached (manager, "second.sm2"));
}

TEST_F (LibraryHome, FolderRemovedAndMadeAgainIsWatchedAgain)
{
    const auto samples = folder ("samples");
    writeNamed (samples.getChildFile ("a.sm2"));
    choose (samples);
    MappingFileManager manager ({"piano"});
    ASSERT_TRUE (awaitCached (manager, "a.sm2"));

    ASSERT_TRUE (samples.deleteRecursively());
    testing_support::pumpMessagesFor (300);
    // The 300 ms before this give a wrongly emptied cache time to show.
    EXPECT_TRUE (isCached (manager, "a.sm2")) << "a missing folder keeps the cache";

    // The folder comes back without "a.sm2", so the next pass has to add one name and drop the
    // other.
    writeNamed (samples.getChildFile ("b.sm2"));
    ASSERT_TRUE (awaitCached (manager, "b.sm2"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! isCached (manager, "a.sm2"); }, noticeMs));

    writeNamed (samples.getChildFile ("c.sm2"));
    EXPECT_TRUE (awaitCached (manager, "c.sm2"));
}

TEST_F (LibraryHome, DeletedMappingLeavesByItself)
{
    const auto samples = folder ("samples");
    const auto doomed = writeNamed (samples.getChildFile ("doomed.sm2"));
    choose (samples);
    MappingFileManager manager ({"piano"});
    RecordingManagerListener listener;
    manager.addListener (&listener);
    ASSERT_TRUE (awaitCached (manager, "doomed.sm2"));

    ASSERT_TRUE (doomed.deleteFile());
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto calls = listener.getCalls();
            return std::find (calls.begin(), calls.end(), "removed:doomed.sm2") != calls.end();
        },
        noticeMs));
    // The listener is declared after the manager and dies before it, so it has to be taken off
    // here.
    manager.removeListener (&listener);
}
