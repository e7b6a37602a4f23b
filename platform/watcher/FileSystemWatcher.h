#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Watches folders and everything below them, and tells its listeners on the message thread
    when something changed there: once per batch of changes with the watched folder, then once
    per change with its path. Changes made within 50 ms of the first one form one batch.

    Message thread only: add folders, listeners and destroy it there. A folder that does not
    exist yet, or is removed and made again, is watched from the moment it is there; it
    reports its making as created. */
class FileSystemWatcher
{
  public:
    enum class FileSystemEvent
    {
        created,
        removed,
        modified,
        movedFrom,
        movedTo
    };

    class Listener
    {
      public:
        virtual ~Listener() = default;

        /** Something changed below folder, one of the watched folders. */
        virtual void folderChanged (juce::File folder) = 0;

        /** One change of one path, after folderChanged for its batch. */
        virtual void fileChanged (juce::File file, FileSystemEvent event);
    };

    FileSystemWatcher();
    ~FileSystemWatcher();

    /** Starts watching folder, unless it is watched already. A folder added before that
        could not be watched (inotify or its watch refused, on stderr) is tried again. */
    void addFolder (const juce::File& folder);

    /** Stops watching every folder; the listeners stay. */
    void unwatchAllFolders();

    /** Adds a listener at the end; null or one already added changes nothing. */
    void addListener (Listener* listener);

    /** A listener removed while a batch is delivered hears nothing more of it. */
    void removeListener (Listener* listener);

  private:
    class Impl;

    struct Change
    {
        juce::File file;
        FileSystemEvent event;
    };

    std::vector<Listener*> listeners;
    juce::OwnedArray<Impl> folders;

    void deliver (Impl& source, const juce::File& folder, const std::vector<Change>& changes);

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileSystemWatcher)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileSystemWatcher)
};
