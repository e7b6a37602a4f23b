#pragma once

#include "platform/watcher/InotifyEvents.h"

#include <unordered_map>

namespace quorlin_platform::inotify
{
/** An inotify instance that watches one folder and every folder below it. Watches follow
    the tree: folders made or moved in are watched (what a new folder already holds is
    reported as created, since it was made before its watch), folders moved out or removed
    are dropped. Symbolic links below the root are not followed, as walks of the tree would loop.

    One thread only; readChanges never blocks. */
class InotifyTree
{
  public:
    explicit InotifyTree (const juce::File& root);
    ~InotifyTree();

    /** The descriptor to poll for reading, or -1 when nothing is watched (the root is
        missing, or inotify could not start). */
    int getFileDescriptor() const noexcept { return fd; }

    /** Appends every change waiting, in the order they happened. */
    void readChanges (std::vector<PathChange>& out);

  private:
    const juce::String rootPath;
    int fd = -1;
    int rootWatch = -1;
    std::unordered_map<int, juce::String> pathByWatch;
    bool reportedWatchFailure = false;

    int watch (const juce::String& path);
    void watchBelow (const juce::String& path, std::vector<PathChange>* reportFound);
    void unwatchTree (const juce::String& path);
    void handle (int watchDescriptor, std::uint32_t mask, const char* name,
                 std::vector<PathChange>& out);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InotifyTree)
};
} // namespace quorlin_platform::inotify
