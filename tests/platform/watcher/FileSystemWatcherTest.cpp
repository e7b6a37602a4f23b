/*
 * Changes real files in a temporary folder and checks what FileSystemWatcher tells its listeners.
 * A Recorder keeps the callbacks in order: folderChanged once per batch, then fileChanged for the
 * files in it. Callbacks come on the message thread, which is the test's own thread, so nothing is
 * delivered until a test pumps messages. The usual pattern is to change something, wait for a
 * total number of batches, let things settle and then look at the record. Tests without the
 * fixture cover folders that are missing, unreadable or still pending when the watcher goes.
 */
#include "platform/watcher/FileSystemWatcher.h"

#include "tests/support/FileFaults.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;
using Event = FileSystemWatcher::FileSystemEvent;

namespace
{
// Long enough for any batch to be delivered once its window has closed.
constexpr int settleMs = 250;

// Keeps what it hears in order of arrival. The size of folders doubles as the batch counter the
// tests wait on.
struct Recorder : FileSystemWatcher::Listener
{
    std::vector<juce::File> folders;
    std::vector<std::pair<juce::File, Event>> files;
    // Combined with &=, so one call on another thread leaves it false for good.
    bool allOnMessageThread = true;
    // Runs inside folderChanged, before the batch's file events, which lets a test alter the
    // watcher in the middle of a batch.
    std::function<void()> onFolderChanged;

    void folderChanged (juce::File folder) override
    {
        allOnMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
        folders.push_back (folder);
        if (onFolderChanged)
            onFolderChanged();
    }

    void fileChanged (juce::File file, Event event) override
    {
        allOnMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
        files.emplace_back (file, event);
    }

    // Says whether the pair was reported at some point, whatever its place or number. Tests that
    // care about order or duplicates compare files or its size as well.
    bool heard (const juce::File& file, Event event) const
    {
        return std::find (files.begin(), files.end(), std::pair (file, event)) != files.end();
    }
};

// Appends, so it creates a missing file and adds to an existing one. A failed ASSERT leaves just
// this helper: the test is marked as failed but carries on.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.appendText (text));
}

// The members are destroyed in reverse order, so the temporary folder outlives the watcher that
// looks at it.
struct WatchedFolder : ::testing::Test
{
    testing_support::TempDir dir;
    juce::File root = dir / "watched";
    FileSystemWatcher watcher;
    Recorder recorder;

    void SetUp() override
    {
        // Bass is made before the folder is watched, so its creation is not part of any recorded
        // batch.
        ASSERT_TRUE (root.getChildFile ("Bass").createDirectory());
        watcher.addListener (&recorder);
        watcher.addFolder (root);
    }

    // Waits for the next batch and for anything that might wrongly follow it.
    bool awaitBatches (size_t count)
    {
        // count is the total since the recorder was made, not the number of new batches, and more
        // than count is accepted too. The result is taken before the settling time, so a late
        // batch shows up in the sizes the tests check and not in the return value.
        const bool arrived = pumpMessagesUntil ([&] { return recorder.folders.size() >= count; });
        pumpMessagesFor (settleMs);
        return arrived;
    }
};
} // namespace

TEST_F (WatchedFolder, ChangeInASubFolderIsOneBatchOnTheMessageThread)
{
    const auto preset = root.getChildFile ("Bass/Sub.pvpreset");
    write (preset, "{}");
    write (root.getChildFile ("Bass/Other.pvpreset"), "{}");

    ASSERT_TRUE (awaitBatches (1));
    // Two files written in one go give a single folderChanged, and it names the watched root, not
    // the sub-folder Bass.
    EXPECT_EQ (recorder.folders, std::vector<juce::File>{root});
    EXPECT_TRUE (recorder.heard (preset, Event::modified));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Bass/Other.pvpreset"), Event::modified));
    // Creating and writing a file raises several system events. Exactly two entries means those of
    // each file were merged into one.
    EXPECT_EQ (recorder.files.size(), 2u);
    EXPECT_TRUE (recorder.allOnMessageThread);
}

TEST_F (WatchedFolder, ChangesAfterAQuietSpellAreTheNextBatch)
{
    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));

    // The first batch is already closed, so the removal cannot be merged with the write and is
    // reported by itself.
    root.getChildFile ("Bass/A.pvpreset").deleteFile();
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_EQ (recorder.folders.size(), 2u);
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Bass/A.pvpreset"), Event::removed));
}

TEST_F (WatchedFolder, RenameReportsTheOldNameThenTheNew)
{
    const auto before = root.getChildFile ("Bass/Before.pvpreset");
    const auto after = root.getChildFile ("Bass/After.pvpreset");
    write (before, "{}");
    ASSERT_TRUE (awaitBatches (1));
    // Clears the files but not the folders, so the next wait is still for a total of 2.
    recorder.files.clear();

    ASSERT_TRUE (before.moveFileTo (after));
    ASSERT_TRUE (awaitBatches (2));
    // The whole list is compared because the order matters: a listener can follow a rename only if
    // the old name comes first.
    const std::vector<std::pair<juce::File, Event>> expected{{before, Event::movedFrom},
                                                             {after, Event::movedTo}};
    EXPECT_EQ (recorder.files, expected);
}

TEST_F (WatchedFolder, FoldersMadeLaterAreWatchedToTheirDepth)
{
    // Three levels are made in one call, and a file follows at once. Inner folders may exist
    // before their parent is watched, so the watcher also has to find what is already inside a new
    // folder.
    const auto deep = root.getChildFile ("Keys/Old/Deeper");
    ASSERT_TRUE (deep.createDirectory());
    write (deep.getChildFile ("First.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Keys"), Event::created));
    EXPECT_TRUE (recorder.heard (deep, Event::created));
    // Either kind will do, as the write races with the placing of the watch on the folder.
    EXPECT_TRUE (recorder.heard (deep.getChildFile ("First.pvpreset"), Event::modified) ||
                 recorder.heard (deep.getChildFile ("First.pvpreset"), Event::created));

    // Only a watch on the new folder itself can see this one.
    write (deep.getChildFile ("Second.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_TRUE (recorder.heard (deep.getChildFile ("Second.pvpreset"), Event::modified));
}

TEST_F (WatchedFolder, FolderRenamedInsideTheTreeIsWatchedUnderItsNewName)
{
    ASSERT_TRUE (root.getChildFile ("Bass").moveFileTo (root.getChildFile ("Bass.old")));
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Bass"), Event::movedFrom));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Bass.old"), Event::movedTo));

    // An inotify watch follows the folder itself and not its path. Without updating the stored
    // path, this change would be reported under the old name Bass.
    write (root.getChildFile ("Bass.old/Sub.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Bass.old/Sub.pvpreset"), Event::modified));
}

TEST_F (WatchedFolder, FolderMovedOutIsNoLongerWatched)
{
    const auto outside = dir / "outside";
    ASSERT_TRUE (root.getChildFile ("Bass").moveFileTo (outside));
    ASSERT_TRUE (awaitBatches (1));

    // The inotify watch would move along with the folder, so the watcher has to drop it. Otherwise
    // this write would arrive as a second batch.
    write (outside.getChildFile ("Lost.pvpreset"), "{}");
    pumpMessagesFor (settleMs);
    EXPECT_EQ (recorder.folders.size(), 1u);
}

TEST_F (WatchedFolder, FolderWatchedTwiceReportsOnce)
{
    watcher.addFolder (root);
    // The same folder spelled with a trailing slash must count as the one already watched.
    watcher.addFolder (juce::File (root.getFullPathName() + "/"));
    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_EQ (recorder.folders.size(), 1u);
    EXPECT_EQ (recorder.files.size(), 1u);
}

TEST_F (WatchedFolder, MetadataChangeStillCallsFolderChanged)
{
    const auto file = root.getChildFile ("Bass/A.pvpreset");
    write (file, "{}");
    ASSERT_TRUE (awaitBatches (1));
    recorder.files.clear();

    // A new time stamp changes no content, so the system reports attributes only. That has no file
    // event kind: the batch reaches folderChanged, and the list of files stays empty.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2020, 1, 1, 0, 0)));
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_TRUE (recorder.files.empty());
}

TEST_F (WatchedFolder, UnwatchedFoldersReportNothingAndLaterFoldersReportToTheSameListeners)
{
    // Drops the folders but keeps the listeners, which is why the recorder hears about the other
    // folder below without being added again.
    watcher.unwatchAllFolders();
    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    pumpMessagesFor (settleMs);
    EXPECT_TRUE (recorder.folders.empty());

    const auto other = dir / "other";
    ASSERT_TRUE (other.createDirectory());
    watcher.addFolder (other);
    write (other.getChildFile ("B.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_EQ (recorder.folders, std::vector<juce::File>{other});
}

TEST_F (WatchedFolder, ThrowingListenerStopsNeitherOthersNorLaterBatches)
{
    // Throws from folderChanged, the first callback of a batch, and counts its calls to show that
    // it is still called the next time.
    struct Thrower : FileSystemWatcher::Listener
    {
        int calls = 0;
        void folderChanged (juce::File) override
        {
            ++calls;
            throw std::runtime_error ("not valid JSON");
        }
    } thrower;

    // Adding the recorder again puts it behind the thrower. Called first, it would hear the batch
    // before the exception and prove nothing.
    watcher.removeListener (&recorder);
    watcher.addListener (&thrower);
    watcher.addListener (&recorder);

    ::testing::internal::CaptureStderr();
    write (root.getChildFile ("Bass/A.pvpreset"), "{");
    ASSERT_TRUE (awaitBatches (1));
    write (root.getChildFile ("Bass/B.pvpreset"), "{");
    ASSERT_TRUE (awaitBatches (2));
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (thrower.calls, 2);
    EXPECT_EQ (recorder.folders.size(), 2u);
    // The exception is swallowed but not silent: its text goes to the error output.
    EXPECT_NE (said.find ("not valid JSON"), std::string::npos) << said;
    // The thrower is local while the watcher belongs to the fixture, so it has to be taken off
    // before it goes out of scope.
    watcher.removeListener (&thrower);
}

TEST_F (WatchedFolder, ListenersChangedDuringABatchTakeEffectAtOnce)
{
    Recorder removed, added;
    watcher.addListener (&removed);
    // Changes the listeners while folderChanged is being handed round. The removed one must not be
    // called any more, and the added one misses this round but gets the file event that follows.
    recorder.onFolderChanged = [&]
    {
        watcher.removeListener (&removed);
        watcher.addListener (&added);
    };

    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_TRUE (removed.folders.empty());
    EXPECT_TRUE (added.folders.empty());
    EXPECT_EQ (added.files.size(), 1u) << "the added listener hears the rest of the batch";

    // Without this the next batch would run the hook and add the same listener again. Now the
    // added listener hears a whole batch, folderChanged included.
    recorder.onFolderChanged = nullptr;
    write (root.getChildFile ("Bass/B.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_EQ (added.folders.size(), 1u);
    watcher.removeListener (&added);
}

TEST_F (WatchedFolder, ListenerMayUnwatchEverythingMidBatch)
{
    // Unwatching inside folderChanged also cancels the rest of the batch, so neither of the two
    // file events arrives.
    recorder.onFolderChanged = [&] { watcher.unwatchAllFolders(); };
    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    write (root.getChildFile ("Bass/B.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_TRUE (recorder.files.empty());
}

TEST_F (WatchedFolder, FolderRemovedAndMadeAgainReportsBothAndLaterChanges)
{
    write (root.getChildFile ("Bass/A.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));

    ASSERT_TRUE (root.deleteRecursively());
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_TRUE (recorder.heard (root, Event::removed));

    // The watch on the old folder died with it, so the new one can be noticed only from outside,
    // by its name.
    ASSERT_TRUE (root.createDirectory());
    ASSERT_TRUE (awaitBatches (3));
    EXPECT_TRUE (recorder.heard (root, Event::created));

    write (root.getChildFile ("B.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (4));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("B.pvpreset"), Event::modified));

    // Sub-folders of the new folder are watched too.
    ASSERT_TRUE (root.getChildFile ("Keys").createDirectory());
    ASSERT_TRUE (awaitBatches (5));
    write (root.getChildFile ("Keys/C.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (6));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Keys/C.pvpreset"), Event::modified));
    // Six steps, six batches: write, delete, make again, write, make Keys, write. Each one names
    // the root, also those about its own removal and return.
    EXPECT_EQ (recorder.folders, std::vector<juce::File> (6, root));
}

TEST_F (WatchedFolder, FolderRemovedAndMadeAgainAtOnceStillReports)
{
    // Both happen before the watcher reads a thing.
    ASSERT_TRUE (root.deleteRecursively());
    // Makes the root as well, since createDirectory creates missing parents.
    ASSERT_TRUE (root.getChildFile ("Keys").createDirectory());
    write (root.getChildFile ("Keys/A.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (1));
    // The file was there before the new folder could be watched, so it is found by looking through
    // the folder and reported as created, not modified.
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Keys/A.pvpreset"), Event::created));

    write (root.getChildFile ("Keys/B.pvpreset"), "{}");
    // Waits for the event itself and not for a batch count.
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return recorder.heard (root.getChildFile ("Keys/B.pvpreset"), Event::modified); }));
}

TEST_F (WatchedFolder, FolderMovedAwayIsWatchedWhereItsNameIsMadeAgain)
{
    const auto away = dir / "away";
    ASSERT_TRUE (root.moveFileTo (away));
    ASSERT_TRUE (awaitBatches (1));
    EXPECT_TRUE (recorder.heard (root, Event::movedFrom));

    // What was moved away is not the watched folder any more.
    write (away.getChildFile ("Bass/Lost.pvpreset"), "{}");
    pumpMessagesFor (settleMs);
    EXPECT_EQ (recorder.folders.size(), 1u);

    // A folder moved into its place is, with what it holds.
    const auto replacement = dir / "replacement";
    // Built outside the watched tree, so none of this is reported. Moving it in raises one event
    // for the folder and none for its contents, which the watcher has to look up itself.
    ASSERT_TRUE (replacement.getChildFile ("Keys").createDirectory());
    write (replacement.getChildFile ("Keys/Grand.pvpreset"), "{}");
    ASSERT_TRUE (replacement.moveFileTo (root));
    ASSERT_TRUE (awaitBatches (2));
    EXPECT_TRUE (recorder.heard (root, Event::created));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Keys/Grand.pvpreset"), Event::created));

    // Appends to a file found during that look-up. Hearing of it shows that Keys inside the
    // replacement is watched and not merely listed.
    write (root.getChildFile ("Keys/Grand.pvpreset"), "{}");
    ASSERT_TRUE (awaitBatches (3));
    EXPECT_TRUE (recorder.heard (root.getChildFile ("Keys/Grand.pvpreset"), Event::modified));
}

TEST (FileSystemWatcher, MissingFolderIsWatchedOnceItIsMade)
{
    testing_support::TempDir dir;
    // Three levels are missing, so the watcher has to wait at the nearest folder that exists and
    // work its way down.
    const auto missing = dir / "not/there/yet";
    FileSystemWatcher watcher;
    Recorder recorder;
    watcher.addListener (&recorder);
    // A null listener must not disturb the batches delivered below.
    watcher.addListener (nullptr);

    EXPECT_NO_THROW (watcher.addFolder (missing));
    // Changes beside the missing folder are none of its business.
    write (dir / "beside.pvpreset", "{}");
    // This also makes "not", the first missing level. The watcher has to move on to it without
    // reporting anything, as the wanted folder is still missing.
    ASSERT_TRUE ((dir / "not/other").createDirectory());
    pumpMessagesFor (settleMs);
    EXPECT_TRUE (recorder.folders.empty());

    ASSERT_TRUE (missing.createDirectory());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.heard (missing, Event::created); }));
    // The number of batches is left open, since the levels may appear in more than one. Each must
    // name the missing folder and not one of its parents.
    EXPECT_EQ (recorder.folders, std::vector<juce::File> (recorder.folders.size(), missing));

    write (missing.getChildFile ("A.pvpreset"), "{}");
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return recorder.heard (missing.getChildFile ("A.pvpreset"), Event::modified); }));
    EXPECT_TRUE (recorder.allOnMessageThread);
}

TEST (FileSystemWatcher, FolderThatCouldNotBeWatchedIsWatchedWhenAddedAgain)
{
    testing_support::TempDir dir;
    const auto locked = dir / "locked";
    ASSERT_TRUE (locked.createDirectory());
    FileSystemWatcher watcher;
    Recorder recorder;
    watcher.addListener (&recorder);

    // inotify needs to read a folder to watch it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    ::testing::internal::CaptureStderr();
    {
        testing_support::ScopedPermissionChecks permissions;
        watcher.addFolder (locked);
    }
    const auto said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_NE (said.find (locked.getFullPathName().toStdString()), std::string::npos) << said;

    // The folder is readable again, but that alone does not start a watch.
    write (locked.getChildFile ("A.pvpreset"), "{}");
    pumpMessagesFor (settleMs);
    EXPECT_TRUE (recorder.folders.empty());

    // A folder that failed must not be remembered as watched, or this second call would be taken
    // for a duplicate and do nothing.
    watcher.addFolder (locked);
    write (locked.getChildFile ("B.pvpreset"), "{}");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! recorder.folders.empty(); }));
    pumpMessagesFor (settleMs);
    EXPECT_TRUE (recorder.heard (locked.getChildFile ("B.pvpreset"), Event::modified));

    // A folder that is watched is not added twice.
    watcher.addFolder (locked);
    write (locked.getChildFile ("C.pvpreset"), "{}");
    // Can be read after the write, because callbacks wait until messages are pumped.
    const auto before = recorder.files.size();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.files.size() > before; }));
    pumpMessagesFor (settleMs);
    // A second watch on the same folder would report C twice.
    EXPECT_EQ (recorder.files.size(), before + 1);
}

TEST (FileSystemWatcher, DestroyedWatcherLeavesNothingBehind)
{
    testing_support::TempDir dir;
    Recorder recorder;
    {
        FileSystemWatcher watcher;
        watcher.addListener (&recorder);
        watcher.addFolder (dir.getFile());
        write (dir / "A.pvpreset", "{}");
        // Gives the watcher a moment to pick up the change, but too little for the batch to be
        // delivered. The watcher then goes with the batch pending, and the recorder, which
        // outlives it, must hear nothing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    write (dir / "B.pvpreset", "{}");
    pumpMessagesFor (settleMs);
    EXPECT_TRUE (recorder.folders.empty());
}
