#pragma once

#include "platform/watcher/InotifyEvents.h"

#include <unordered_map>

namespace quorlin_platform::inotify
{
/** An inotify instance that watches one folder and every folder below it. Watches follow
    the tree: folders made or moved in are watched (what a new folder already holds is
    reported as created, since it was made before its watch), folders moved out or removed
    are dropped. Symbolic links below the root are not followed, as walks of the tree would loop.

    While the root is missing (not made yet, or removed or moved away) the nearest folder
    above it that exists is watched for the next name on the way down, and the tree is built
    again as soon as the root is back; its return is reported as created, with what it holds.

    One thread only; readChanges never blocks. */
class InotifyTree
{
  public:
    explicit InotifyTree (const juce::File& root);
    ~InotifyTree();

    /** The descriptor to poll for reading, or -1 when inotify could not start. */
    int getFileDescriptor() const noexcept { return fd; }

    /** Whether anything is watched: the tree, or the folder above a missing root. False when
        inotify or the watch the folder needed could not be had. */
    bool isAlive() const noexcept { return fd >= 0 && (rootWatch >= 0 || waitWatch >= 0); }

    /** Appends every change waiting, in the order they happened. */
    void readChanges (std::vector<PathChange>& out);

  private:
    const juce::String rootPath;
    int fd = -1;
    int rootWatch = -1;
    std::unordered_map<int, juce::String> pathByWatch;
    int waitWatch = -1; // on waitPath, while the root is missing
    juce::String waitPath;
    bool reportedWatchFailure = false;

    int watch (const juce::String& path);
    void watchBelow (const juce::String& path, std::vector<PathChange>* reportFound);
    void unwatchTree (const juce::String& path);
    void dropTree();
    void dropWait();
    void settle (std::vector<PathChange>* reportFound);
    bool waitOn (const juce::String& folder);
    void handle (int watchDescriptor, std::uint32_t mask, const char* name,
                 std::vector<PathChange>& out);
    void handleWhileWaiting (std::uint32_t mask, const char* name, std::vector<PathChange>& out);
    void reportWatchFailure (const juce::String& path, int error);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InotifyTree)
};
} // namespace quorlin_platform::inotify
