#include "platform/watcher/InotifyTree.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

namespace quorlin_platform::inotify
{
namespace
{
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;

// The folder above a missing root: the next name on the way down appearing, or the folder
// itself going.
constexpr std::uint32_t waitEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Folders made and removed again while a root is looked for could keep the search going.
constexpr int maxSettleRounds = 64;

juce::String childPath (const juce::String& folder, const char* name)
{
    return folder + "/" + juce::String::fromUTF8 (name);
}

juce::String parentOf (const juce::String& path)
{
    return juce::File (path).getParentDirectory().getFullPathName();
}

bool isRealFolder (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

// The root may be a link to a folder; below it, links are not followed.
bool isFolderOrLinkToOne (const juce::String& path)
{
    struct stat info;
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

juce::String nearestFolderAbove (const juce::String& path)
{
    auto folder = parentOf (path);
    while (! isFolderOrLinkToOne (folder) && parentOf (folder) != folder)
        folder = parentOf (folder);
    return folder;
}

// The name below folder on the way down to path.
juce::String nextNameTowards (const juce::String& folder, const juce::String& path)
{
    auto step = path;
    while (parentOf (step) != folder && parentOf (step) != step)
        step = parentOf (step);
    return juce::File (step).getFileName();
}

bool isMissingPathError (int error) noexcept { return error == ENOENT || error == ENOTDIR; }
} // namespace

InotifyTree::InotifyTree (const juce::File& root) : rootPath (root.getFullPathName())
{
    fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
    {
        std::cerr << "Cannot watch \"" << rootPath << "\": " << std::strerror (errno) << std::endl;
        return;
    }
    settle (nullptr);
}

InotifyTree::~InotifyTree()
{
    if (fd >= 0)
        ::close (fd);
}

void InotifyTree::reportWatchFailure (const juce::String& path, int error)
{
    if (! std::exchange (reportedWatchFailure, true))
        std::cerr << "Cannot watch \"" << path << "\" for changes: " << std::strerror (error)
                  << std::endl;
}

int InotifyTree::watch (const juce::String& path)
{
    const auto mask = path == rootPath ? watchedEvents : watchedEvents | IN_DONT_FOLLOW;
    const auto descriptor = ::inotify_add_watch (fd, path.toRawUTF8(), mask);
    if (descriptor >= 0)
    {
        pathByWatch[descriptor] = path;
        return descriptor;
    }

    // A folder that went away before its watch could be added is no loss.
    const auto error = errno;
    if (! isMissingPathError (error))
        reportWatchFailure (path, error);
    errno = error;
    return -1;
}

void InotifyTree::watchBelow (const juce::String& path, std::vector<PathChange>* reportFound)
{
    auto* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
        return;

    std::vector<juce::String> subFolders;
    while (const auto* entry = ::readdir (dir))
    {
        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
            continue;

        const auto child = childPath (path, entry->d_name);
        if (reportFound != nullptr)
            reportFound->push_back ({child, IN_CREATE});

        const bool folder =
            entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isRealFolder (child));
        if (folder)
            subFolders.push_back (child);
    }
    ::closedir (dir);

    for (const auto& folder : subFolders)
        if (watch (folder) >= 0)
            watchBelow (folder, reportFound);
}

void InotifyTree::unwatchTree (const juce::String& path)
{
    const auto prefix = path + "/";
    for (auto it = pathByWatch.begin(); it != pathByWatch.end();)
    {
        if (it->second == path || it->second.startsWith (prefix))
        {
            ::inotify_rm_watch (fd, it->first);
            it = pathByWatch.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void InotifyTree::dropTree()
{
    // The kernel may have dropped some already; their events still queued are ignored, as
    // their descriptors are no longer known.
    for (const auto& [descriptor, path] : pathByWatch)
        ::inotify_rm_watch (fd, descriptor);
    pathByWatch.clear();
    rootWatch = -1;
}

void InotifyTree::dropWait()
{
    if (waitWatch >= 0)
        ::inotify_rm_watch (fd, waitWatch);
    waitWatch = -1;
    waitPath = {};
}

bool InotifyTree::waitOn (const juce::String& folder)
{
    waitWatch = ::inotify_add_watch (fd, folder.toRawUTF8(), waitEvents);
    if (waitWatch >= 0)
    {
        waitPath = folder;
        return true;
    }

    const auto error = errno;
    if (! isMissingPathError (error))
        reportWatchFailure (folder, error);
    errno = error;
    return false;
}

void InotifyTree::settle (std::vector<PathChange>* reportFound)
{
    for (int round = 0; round < maxSettleRounds; ++round)
    {
        if (isFolderOrLinkToOne (rootPath))
        {
            dropWait();
            rootWatch = watch (rootPath);
            if (rootWatch < 0)
            {
                if (isMissingPathError (errno))
                    continue; // gone again before its watch: look for it once more
                return;       // there, but it cannot be watched
            }
            if (reportFound != nullptr)
                reportFound->push_back ({rootPath, IN_CREATE | IN_ISDIR});
            watchBelow (rootPath, reportFound);
            return;
        }

        const auto above = nearestFolderAbove (rootPath);
        if (waitWatch >= 0 && waitPath == above)
            return;

        dropWait();
        if (! waitOn (above))
        {
            if (isMissingPathError (errno))
                continue;
            return;
        }

        // The next folder down may have been made before the watch was there.
        if (! isFolderOrLinkToOne (rootPath) && nearestFolderAbove (rootPath) == above)
            return;
    }
}

void InotifyTree::readChanges (std::vector<PathChange>& out)
{
    if (fd < 0)
        return;

    alignas (inotify_event) char buffer[16384];
    for (;;)
    {
        const auto length = ::read (fd, buffer, sizeof (buffer));
        if (length <= 0)
            return; // EAGAIN: nothing more waiting

        for (ssize_t offset = 0; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
            handle (event->wd, event->mask, event->len > 0 ? event->name : nullptr, out);
            offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
        }
    }
}

void InotifyTree::handleWhileWaiting (std::uint32_t mask, const char* name,
                                      std::vector<PathChange>& out)
{
    if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
    {
        // The folder waited on went too: wait further up.
        dropWait();
        settle (&out);
        return;
    }

    if (name != nullptr && juce::String::fromUTF8 (name) == nextNameTowards (waitPath, rootPath))
        settle (&out);
}

void InotifyTree::handle (int watchDescriptor, std::uint32_t mask, const char* name,
                          std::vector<PathChange>& out)
{
    if ((mask & IN_Q_OVERFLOW) != 0)
    {
        // Changes were lost: the listeners must rescan, and folders made meanwhile need watches.
        out.push_back ({rootPath, mask});
        if (rootWatch >= 0)
            watchBelow (rootPath, nullptr);
        else
            settle (&out);
        return;
    }

    if (waitWatch >= 0 && watchDescriptor == waitWatch)
    {
        handleWhileWaiting (mask, name, out);
        return;
    }

    const auto found = pathByWatch.find (watchDescriptor);
    if (found == pathByWatch.end())
        return; // a watch dropped already; its last events say nothing new

    if ((mask & IN_IGNORED) != 0)
    {
        pathByWatch.erase (found);
        if (watchDescriptor == rootWatch)
        {
            // The root's watch went without a word of the root (its file system unmounted).
            dropTree();
            settle (&out);
        }
        return;
    }

    const bool isSelf = (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
    if (isSelf && watchDescriptor != rootWatch)
        return; // the parent folder's watch reports it by name

    const auto path = name != nullptr ? childPath (found->second, name) : found->second;
    out.push_back ({path, mask});

    if (isSelf)
    {
        // The root was removed or moved away: what was below it is no longer the watched
        // folder's, and the folder may be made again (the presets folder is, on demand).
        dropTree();
        settle (&out);
        return;
    }

    if ((mask & IN_ISDIR) == 0)
        return;

    if ((mask & IN_MOVED_FROM) != 0)
        unwatchTree (path);
    else if ((mask & IN_CREATE) != 0 && watch (path) >= 0)
        watchBelow (path, &out);
    else if ((mask & IN_MOVED_TO) != 0 && watch (path) >= 0)
        watchBelow (path, nullptr);
}
} // namespace quorlin_platform::inotify
