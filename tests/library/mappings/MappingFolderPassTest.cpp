/*
 * Checks what a pass over the samples folder does to the manager's cache and what it tells
 * listeners. A typical test writes files, builds the manager with start(), changes something on
 * disk and calls pass(), which runs on the test's own thread and returns the calls in order, such
 * as "list" and then "removed:gone.sm2". The other way into the cache is fetch(), which asks for
 * one file and can add entries that a pass would not pick up itself. Several tests follow such
 * entries through the next pass.
 */
#include "library/mappings/MappingFileManager.h"

#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mappings_testing;
using Calls = std::vector<std::string>;
using Names = std::vector<juce::String>;

namespace
{
// A chosen samples folder, a manager over it (built by each test once the files are there)
// and a listener that records what the passes tell.
struct FolderPass : LibraryHome
{
    // The blank in the name makes the fixture's tests work with paths that contain a space.
    juce::File samples = folder ("samples here");
    std::unique_ptr<MappingFileManager> manager;
    RecordingManagerListener listener;

    void SetUp() override
    {
        ASSERT_TRUE (samples.createDirectory());
        choose (samples);
    }

    void TearDown() override
    {
        // The manager is null if SetUp failed, as TearDown runs even then. The listener is
        // declared after the manager and so is destroyed before it, which is why it has to be
        // removed here.
        if (manager != nullptr)
            manager->removeListener (&listener);
        manager.reset();
    }

    /** Builds the manager and waits for its first pass; the listener hears the passes after. */
    void start (juce::StringArray categories = {"piano"})
    {
        manager = std::make_unique<MappingFileManager> (categories);
        ASSERT_TRUE (awaitFirstScan (*manager));
        manager->loadMappingsIntoCache(); // waits for the thread's pass, whatever it saw
        // Added last, so nothing from the first pass is recorded.
        manager->addListener (&listener);
    }

    /** A pass on this thread, as the page's rescan makes one; returns what it told. */
    Calls pass()
    {
        // Cleared first, so the result holds this pass alone. It is read as soon as the pass
        // returns, which relies on listeners being told before that.
        listener.clear();
        manager->loadMappingsIntoCache();
        return listener.getCalls();
    }

    // The caller of getFileBackedMapping() has to hold cacheLock, which this does. A file that is
    // not cached yet is read and added, so a fetch can change what cachedNames() returns.
    std::optional<sampler2::FileBackedMapping> fetch (const juce::File& file)
    {
        const juce::SpinLock::ScopedLockType guard (manager->cacheLock);
        return manager->getFileBackedMapping (file);
    }
};
} // namespace

TEST_F (FolderPass, FirstPassCachesInFileNameOrderAndLaterOnesAppend)
{
    writeNamed (samples.getChildFile ("b.sm2"));
    writeNamed (samples.getChildFile ("deep/er/a.sm2"));
    writeNamed (samples.getChildFile ("C.sm2"));
    start();
    // The order goes by file name alone and is case-sensitive: "C" comes before "a", and a.sm2
    // comes before b.sm2 although its path starts with "deep".
    EXPECT_EQ (cachedNames (*manager), (Names{"C.sm2", "a.sm2", "b.sm2"}));

    writeNamed (samples.getChildFile ("0.sm2"));
    writeNamed (samples.getChildFile ("B.sm2"));
    EXPECT_EQ (pass(), (Calls{"list"}));
    // New files go to the end, sorted among themselves. Sorted as a whole, 0.sm2 and B.sm2 would
    // have come first, and existing entries would have moved.
    EXPECT_EQ (cachedNames (*manager), (Names{"C.sm2", "a.sm2", "b.sm2", "0.sm2", "B.sm2"}));

    const juce::SpinLock::ScopedLockType guard (manager->cacheLock);
    // The index by file must point at the very objects in the list, with one entry for each.
    ASSERT_EQ (manager->mappingsByFile.size(), 5u);
    for (const auto& mapping : manager->mappings)
        EXPECT_EQ (manager->mappingsByFile.at (mapping->file), mapping.get());
}

TEST_F (FolderPass, ListsOnlyReadableMappingsOfItsCategory)
{
    writeNamed (samples.getChildFile ("upper.SM2"));
    writeNamed (samples.getChildFile ("grand.sm2"));
    writeNamed (samples.getChildFile ("guitar.sm2"), "guitar");
    // Left out because the category is compared with its case: "Piano" is not "piano".
    writeNamed (samples.getChildFile ("Piano-cased.sm2"), "Piano");
    writeText (samples.getChildFile ("not json.sm2"), "{ this is not");
    writeText (samples.getChildFile ("empty.sm2"), "");
    writeText (samples.getChildFile ("array.sm2"), "[1, 2]");
    writeText (samples.getChildFile ("old.plvx"), "<Set name=\"piano\"/>");
    // A folder with the extension is no mapping itself, but the files in it are still found.
    writeNamed (samples.getChildFile ("folder.sm2/inner.sm2"));
    // Opening a pipe that nobody writes to would block the reader, so the pass has to skip it by
    // its kind before reading.
    ASSERT_EQ (::mkfifo ((samples.getChildFile ("pipe.sm2")).getFullPathName().toRawUTF8(), 0600),
               0);
    start();

    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2", "inner.sm2", "upper.SM2"}));
}

TEST_F (FolderPass, EveryCategoryWhenThereAreNone)
{
    writeNamed (samples.getChildFile ("a.sm2"), "guitar");
    writeNamed (samples.getChildFile ("b.sm2"), "piano");
    // The empty list is passed outright because the default of start() is "piano". With no
    // categories there is no filter.
    start ({});
    EXPECT_EQ (cachedNames (*manager), (Names{"a.sm2", "b.sm2"}));
}

TEST_F (FolderPass, OtherCategoryIsCachedOnDemandAndKeptWhileItStays)
{
    const auto guitar = writeNamed (samples.getChildFile ("guitar.sm2"), "guitar");
    writeNamed (samples.getChildFile ("grand.sm2"));
    start();
    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2"}));

    const auto fetched = fetch (guitar);
    ASSERT_TRUE (fetched.has_value());
    EXPECT_EQ (*fetched->state->name, "guitar");
    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2", "guitar.sm2"}));

    // The guitar file lies in the samples folder, so the pass keeps the entry and reports nothing,
    // though it would not have added it.
    EXPECT_EQ (pass(), Calls{});
    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2", "guitar.sm2"}));
}

TEST_F (FolderPass, MappingFromOutsideLeavesAtTheNextPass)
{
    writeNamed (samples.getChildFile ("grand.sm2"));
    const auto outside = writeNamed (folder ("elsewhere/far.sm2"));
    start();
    ASSERT_TRUE (fetch (outside).has_value());
    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2", "far.sm2"}));

    // Here the fetched file lies outside the folder, so the pass drops it and reports a removal,
    // although the file itself stays on disk.
    EXPECT_EQ (pass(), (Calls{"list", "removed:far.sm2"}));
    EXPECT_EQ (cachedNames (*manager), (Names{"grand.sm2"}));
    EXPECT_TRUE (outside.existsAsFile());
}

TEST_F (FolderPass, DeleteAndAddIsOneListChangeThenOneRemoval)
{
    const auto gone = writeNamed (samples.getChildFile ("gone.sm2"));
    writeNamed (samples.getChildFile ("stays.sm2"));
    start();

    ASSERT_TRUE (gone.deleteFile());
    writeNamed (samples.getChildFile ("new.sm2"));
    // One file gone and one added make a single "list" call, not two, and it comes before the
    // removal.
    EXPECT_EQ (pass(), (Calls{"list", "removed:gone.sm2"}));
    EXPECT_EQ (cachedNames (*manager), (Names{"stays.sm2", "new.sm2"}));

    EXPECT_EQ (pass(), Calls{}) << "a pass that changes nothing tells nobody";
}

TEST_F (FolderPass, ChangedFileIsReadAgainInPlace)
{
    const auto first = writeNamed (samples.getChildFile ("a.sm2"));
    writeNamed (samples.getChildFile ("b.sm2"));
    start();

    sampler2::MappingState quieter ({}, "piano");
    quieter.gainDB = -3.0f;
    testing_support::writeMapping (first, quieter);
    // The new modification time marks the file as changed even if it is rewritten within the same
    // tick as the first write.
    touchLater (first);
    EXPECT_EQ (pass(), (Calls{"list", "updated:a.sm2"}));
    // The entry keeps its place; removing and adding it again would have put a.sm2 after b.sm2.
    EXPECT_EQ (cachedNames (*manager), (Names{"a.sm2", "b.sm2"}));

    const auto cached = fetch (first);
    ASSERT_TRUE (cached.has_value());
    EXPECT_FLOAT_EQ (cached->state->gainDB, -3.0f);
    // The stored time has to move on with the content, or the next pass would take the file for
    // changed again.
    EXPECT_EQ (cached->modificationTime, first.getLastModificationTime().toMilliseconds());
    ASSERT_EQ (listener.getUpdates().size(), 1u);
    EXPECT_FLOAT_EQ (listener.getUpdates()[0].state->gainDB, -3.0f);

    EXPECT_EQ (pass(), Calls{}) << "read once per change";
}

TEST_F (FolderPass, FailedReReadKeepsTheOldEntry)
{
    const auto file = writeNamed (samples.getChildFile ("a.sm2"));
    start();

    writeText (file, "{ broken");
    touchLater (file);
    // A file that cannot be read at the moment, for example halfway through a save, neither leaves
    // the cache nor causes a call.
    EXPECT_EQ (pass(), Calls{});
    const auto cached = fetch (file);
    ASSERT_TRUE (cached.has_value());
    EXPECT_EQ (*cached->state->name, "piano");
}

TEST_F (FolderPass, EmptyFolderEndsTheFirstScanAndTellsNobody)
{
    manager = std::make_unique<MappingFileManager> (juce::StringArray{"piano"});
    // Added right after construction instead of through start(), so the listener can also hear the
    // first pass if that is still running.
    manager->addListener (&listener);
    ASSERT_TRUE (awaitFirstScan (*manager));
    manager->loadMappingsIntoCache();
    EXPECT_TRUE (manager->mappings.empty());
    EXPECT_EQ (listener.getCalls(), Calls{});
}

TEST_F (FolderPass, MissingFolderKeepsTheCacheAndTellsNobody)
{
    writeNamed (samples.getChildFile ("a.sm2"));
    start();
    const auto other = folder ("elsewhere");
    // This folder is never chosen. It is there to show that the manager does not turn to another
    // one when its own is gone.
    writeNamed (other.getChildFile ("b.sm2"));
    ASSERT_TRUE (samples.deleteRecursively());

    // A missing folder is not treated as an empty one, which would have reported a.sm2 as removed.
    EXPECT_EQ (pass(), Calls{});
    EXPECT_EQ (cachedNames (*manager), (Names{"a.sm2"}));
    EXPECT_EQ (MappingFileManager::getMappingsFolder(), samples);
}

TEST_F (LibraryHome, FirstScanEndsAtOnceWhenTheFolderIsMissing)
{
    // Uses LibraryHome directly, because the SetUp of FolderPass would have created the folder.
    choose (folder ("never made"));
    MappingFileManager manager ({"piano"});
    EXPECT_TRUE (awaitFirstScan (manager));
    EXPECT_TRUE (manager.mappings.empty());
}

TEST_F (FolderPass, StructuralFaultOnDemandThrowsAndCachesNothing)
{
    start();
    const auto array = writeText (folder ("array.sm2"), "[1, 2]");
    const auto missing = folder ("missing.sm2");
    const auto notJson = writeText (folder ("text.sm2"), "hello");
    {
        // One guard covers the four calls and ends with this block, so the lock is free again when
        // cachedNames() runs.
        const juce::SpinLock::ScopedLockType guard (manager->cacheLock);
        // Valid JSON of the wrong shape throws, while a missing file, plain text or a folder gives
        // an empty result. Callers have to handle both.
        EXPECT_THROW (manager->getFileBackedMapping (array), choc::value::Error);
        EXPECT_FALSE (manager->getFileBackedMapping (missing).has_value());
        EXPECT_FALSE (manager->getFileBackedMapping (notJson).has_value());
        EXPECT_FALSE (manager->getFileBackedMapping (samples).has_value()) << "a folder";
    }
    EXPECT_TRUE (cachedNames (*manager).empty());
}
