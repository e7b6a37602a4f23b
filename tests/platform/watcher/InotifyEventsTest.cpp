/*
 * Checks the two plain functions that turn raw inotify events into reports, with no files or
 * watches involved. mergeByPath joins the masks of events with the same path, and classify picks
 * one kind for a mask, given whether the path exists. Masks with several bits in the table stand
 * for several things that happened to one path in a batch.
 */
#include "platform/watcher/InotifyEvents.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

using quorlin_platform::inotify::classify;
using quorlin_platform::inotify::mergeByPath;
using Event = FileSystemWatcher::FileSystemEvent;

namespace
{
// One row of the table. The what text becomes the test's name, so it has to be unique and made of
// letters and digits. An empty expected means there is no kind to report.
struct ClassifyCase
{
    const char* what;
    std::uint32_t mask;
    bool exists;
    std::optional<Event> expected;
};

class Classification : public ::testing::TestWithParam<ClassifyCase>
{
};
} // namespace

TEST_P (Classification, PicksTheReportedKind)
{
    const auto& c = GetParam();
    EXPECT_EQ (classify (c.mask, c.exists), c.expected);
}

// With several bits set, modified wins over removed, removed over moved, and moved over created.
// For moves, exists settles the direction: IN_MOVED_TO on a path that is gone gives movedFrom, and
// both move bits on a path that is there give movedTo. IN_ISDIR makes no difference.
INSTANTIATE_TEST_SUITE_P (
    Masks, Classification,
    ::testing::Values (
        ClassifyCase{"created", IN_CREATE, true, Event::created},
        ClassifyCase{"folderCreated", IN_CREATE | IN_ISDIR, true, Event::created},
        ClassifyCase{"modified", IN_MODIFY, true, Event::modified},
        ClassifyCase{"createdThenWrittenIsModified", IN_CREATE | IN_MODIFY, true, Event::modified},
        ClassifyCase{"writtenThenRemovedIsModified", IN_MODIFY | IN_DELETE, false, Event::modified},
        ClassifyCase{"removed", IN_DELETE, false, Event::removed},
        ClassifyCase{"removedFolder", IN_DELETE | IN_ISDIR, false, Event::removed},
        ClassifyCase{"watchedFolderRemoved", IN_DELETE_SELF, false, Event::removed},
        ClassifyCase{"removedWinsOverMoved", IN_DELETE | IN_MOVED_FROM, false, Event::removed},
        ClassifyCase{"createdThenRemoved", IN_CREATE | IN_DELETE, false, Event::removed},
        ClassifyCase{"oldNameOfARename", IN_MOVED_FROM, false, Event::movedFrom},
        ClassifyCase{"newNameOfARename", IN_MOVED_TO, true, Event::movedTo},
        ClassifyCase{"movedInThenOutAgain", IN_MOVED_TO, false, Event::movedFrom},
        ClassifyCase{"movedOutAndBack", IN_MOVED_FROM | IN_MOVED_TO, true, Event::movedTo},
        ClassifyCase{"movedWinsOverCreated", IN_CREATE | IN_MOVED_FROM, false, Event::movedFrom},
        ClassifyCase{"watchedFolderMoved", IN_MOVE_SELF, false, Event::movedFrom},
        ClassifyCase{"metadataOnly", IN_ATTRIB, true, std::nullopt},
        ClassifyCase{"queueOverflow", IN_Q_OVERFLOW, true, std::nullopt},
        ClassifyCase{"nothing", 0, true, std::nullopt}),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (MergeByPath, KeepsFirstAppearanceOrderAndJoinsMasks)
{
    // Three events for b surround those for a and c. The result has b first, where it was first
    // seen, with all three masks joined, and the others keep their order behind it.
    const auto merged = mergeByPath ({{"/w/b", IN_CREATE},
                                      {"/w/a", IN_MOVED_FROM},
                                      {"/w/b", IN_MODIFY},
                                      {"/w/c", IN_MOVED_TO},
                                      {"/w/b", IN_ATTRIB}});
    ASSERT_EQ (merged.size(), 3u);
    EXPECT_EQ (merged[0].path, "/w/b");
    // The inotify constants are signed, so the cast keeps the comparison between equal types.
    EXPECT_EQ (merged[0].mask, std::uint32_t (IN_CREATE | IN_MODIFY | IN_ATTRIB));
    EXPECT_EQ (merged[1].path, "/w/a");
    EXPECT_EQ (merged[1].mask, std::uint32_t (IN_MOVED_FROM));
    EXPECT_EQ (merged[2].path, "/w/c");
}
