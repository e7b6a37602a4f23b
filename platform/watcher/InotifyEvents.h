#pragma once

#include "platform/watcher/FileSystemWatcher.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorlin_platform::inotify
{
/** One path and the inotify event bits reported for it. */
struct PathChange
{
    juce::String path;
    std::uint32_t mask = 0;
};

/** One entry per path, in the order the paths first appear, with their masks merged: a file
    written after it was made is then one change, as the watcher reports it. */
std::vector<PathChange> mergeByPath (const std::vector<PathChange>& changes);

/** The kind of change that a path's merged mask stands for, or nothing to report.
    Tested in order: modified, removed, moved (to when the path exists now, else from), created.
    Metadata changes and queue overflows report no kind. */
std::optional<FileSystemWatcher::FileSystemEvent> classify (std::uint32_t mask,
                                                            bool pathExists) noexcept;
} // namespace quorlin_platform::inotify
