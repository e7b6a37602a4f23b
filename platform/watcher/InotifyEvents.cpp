/*
 * Reduces one batch of raw inotify records to at most one reported change per path: the records
 * are merged by path, then each merged mask is classified.
 */
#include "platform/watcher/InotifyEvents.h"

#include <sys/inotify.h>

#include <unordered_map>

namespace quorlin_platform::inotify
{
std::vector<PathChange> mergeByPath (const std::vector<PathChange>& changes)
{
    std::vector<PathChange> merged;
    std::unordered_map<juce::String, size_t> indexByPath;

    for (const auto& change : changes)
    {
        // The stored index is the slot the push_back below fills, so later records for that path
        // find it.
        const auto [found, isNew] = indexByPath.try_emplace (change.path, merged.size());
        if (isNew)
            merged.push_back (change);
        else
            merged[found->second].mask |= change.mask;
    }

    return merged;
}

std::optional<FileSystemWatcher::FileSystemEvent> classify (std::uint32_t mask,
                                                            bool pathExists) noexcept
{
    using Event = FileSystemWatcher::FileSystemEvent;

    if ((mask & IN_MODIFY) != 0)
        return Event::modified;

    if ((mask & (IN_DELETE | IN_DELETE_SELF)) != 0)
        return Event::removed;

    // Merging loses the order of moves, so a path moved away and back is judged by whether it
    // exists now.
    if ((mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) != 0)
        return pathExists ? Event::movedTo : Event::movedFrom;

    if ((mask & IN_CREATE) != 0)
        return Event::created;

    return std::nullopt;
}
} // namespace quorlin_platform::inotify
