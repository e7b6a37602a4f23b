#include "platform/watcher/FileSystemWatcher.h"

#include "platform/watcher/InotifyTree.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

namespace
{
constexpr int batchWindowMs = 50;
} // namespace

void FileSystemWatcher::Listener::fileChanged (juce::File, FileSystemEvent) {}

/** One watched folder: its inotify tree, read when the message loop sees it readable, and
    the batch being gathered until its window closes. */
class FileSystemWatcher::Impl : private juce::Timer
{
  public:
    Impl (FileSystemWatcher& ownerToUse, const juce::File& folderToWatch)
        : folder (folderToWatch), owner (ownerToUse), tree (folderToWatch)
    {
        if (tree.getFileDescriptor() < 0)
            return;

        // The run loop may still call a callback it copied before we went, so it checks.
        juce::LinuxEventLoop::registerFdCallback (tree.getFileDescriptor(),
                                                  [self = juce::WeakReference<Impl> (this)] (int)
                                                  {
                                                      if (self != nullptr)
                                                          self->readChanges();
                                                  });
    }

    ~Impl() override
    {
        stopTimer();
        if (tree.getFileDescriptor() >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (tree.getFileDescriptor());
    }

    const juce::File folder;

    bool isAlive() const noexcept { return tree.isAlive(); }

  private:
    FileSystemWatcher& owner;
    quorlin_platform::inotify::InotifyTree tree;
    std::vector<quorlin_platform::inotify::PathChange> pending;

    void readChanges()
    {
        const bool wasIdle = pending.empty();
        tree.readChanges (pending);
        if (wasIdle && ! pending.empty())
            startTimer (batchWindowMs);
    }

    void timerCallback() override
    {
        stopTimer();
        tree.readChanges (pending); // whatever arrived up to the window's end belongs to it

        std::vector<Change> changes;
        for (const auto& change :
             quorlin_platform::inotify::mergeByPath (std::exchange (pending, {})))
        {
            const juce::File file (change.path);
            if (const auto event = quorlin_platform::inotify::classify (change.mask, file.exists()))
                changes.push_back ({file, *event});
        }

        // A listener may unwatch this folder, so nothing of this object is used after.
        const auto watched = folder;
        owner.deliver (*this, watched, changes);
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (Impl)
    JUCE_DECLARE_NON_COPYABLE (Impl)
};

FileSystemWatcher::FileSystemWatcher() = default;

FileSystemWatcher::~FileSystemWatcher()
{
    for (int i = folders.size(); --i >= 0;)
        folders.remove (i);
}

void FileSystemWatcher::addFolder (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int i = 0; i < folders.size(); ++i)
    {
        if (folders[i]->folder != folder)
            continue;

        // One that could not be watched (inotify or a watch refused) is tried again.
        if (! folders[i]->isAlive())
            folders.set (i, new Impl (*this, folder));
        return;
    }

    folders.add (new Impl (*this, folder));
}

void FileSystemWatcher::unwatchAllFolders()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int i = folders.size(); --i >= 0;)
        folders.remove (i);
    folders.clear();
}

void FileSystemWatcher::addListener (Listener* listener)
{
    if (listener != nullptr &&
        std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void FileSystemWatcher::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void FileSystemWatcher::deliver (Impl& source, const juce::File& folder,
                                 const std::vector<Change>& changes)
{
    const juce::WeakReference<FileSystemWatcher> self (this);
    const juce::WeakReference<Impl> from (&source);

    // Listeners added during the walk wait for the next batch; removed ones hear no more.
    // A listener may also unwatch the folder or destroy this watcher: then the batch ends.
    const auto callEach = [&] (auto&& call)
    {
        const auto snapshot = listeners;
        for (auto* listener : snapshot)
        {
            if (self == nullptr || from == nullptr)
                return false;
            if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
                continue;

            // The rescans that listeners run may throw (a preset file that is not JSON); the
            // next listener and the next batch must still be heard.
            try
            {
                call (*listener);
            }
            catch (const std::exception& e)
            {
                std::cerr << "A listener of \"" << folder.getFullPathName()
                          << "\" failed: " << e.what() << std::endl;
            }
            catch (...)
            {
                std::cerr << "A listener of \"" << folder.getFullPathName() << "\" failed"
                          << std::endl;
            }
        }
        return self != nullptr && from != nullptr;
    };

    if (! callEach ([&] (Listener& l) { l.folderChanged (folder); }))
        return;

    for (const auto& change : changes)
        if (! callEach ([&] (Listener& l) { l.fileChanged (change.file, change.event); }))
            return;
}
