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

juce::String childPath (const juce::String& folder, const char* name)
{
    return folder + "/" + juce::String::fromUTF8 (name);
}

bool isRealFolder (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

InotifyTree::InotifyTree (const juce::File& root) : rootPath (root.getFullPathName())
{
    if (! root.isDirectory())
        return;

    fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
    {
        std::cerr << "Cannot watch \"" << rootPath << "\": " << std::strerror (errno) << std::endl;
        return;
    }

    // The root itself may be a link; what lies below it is walked without following links.
    rootWatch = watch (rootPath);
    if (rootWatch < 0)
    {
        ::close (fd);
        fd = -1;
        return;
    }
    watchBelow (rootPath, nullptr);
}

InotifyTree::~InotifyTree()
{
    if (fd >= 0)
        ::close (fd);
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
    if (errno != ENOENT && errno != ENOTDIR && ! std::exchange (reportedWatchFailure, true))
        std::cerr << "Cannot watch \"" << path << "\" for changes: " << std::strerror (errno)
                  << std::endl;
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

void InotifyTree::handle (int watchDescriptor, std::uint32_t mask, const char* name,
                          std::vector<PathChange>& out)
{
    if ((mask & IN_Q_OVERFLOW) != 0)
    {
        // Changes were lost: the listeners must rescan, and folders made meanwhile need watches.
        out.push_back ({rootPath, mask});
        if (pathByWatch.count (rootWatch) != 0)
            watchBelow (rootPath, nullptr);
        return;
    }

    const auto found = pathByWatch.find (watchDescriptor);
    if (found == pathByWatch.end())
        return; // a watch dropped already; its last events say nothing new

    if ((mask & IN_IGNORED) != 0)
    {
        pathByWatch.erase (found);
        return;
    }

    const bool isSelf = (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
    if (isSelf && watchDescriptor != rootWatch)
        return; // the parent folder's watch reports it by name

    const auto path = name != nullptr ? childPath (found->second, name) : found->second;
    out.push_back ({path, mask});

    if (watchDescriptor == rootWatch && (mask & IN_MOVE_SELF) != 0)
    {
        // The paths below a moved root are no longer the watched folder's.
        unwatchTree (rootPath);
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
