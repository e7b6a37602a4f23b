#include "library/mappings/SamplesFolderWatch.h"

SamplesFolderWatch::SamplesFolderWatch (std::function<void()> onChangeToUse)
    : onChange (std::move (onChangeToUse))
{
    watcher.addListener (this);
}

SamplesFolderWatch::~SamplesFolderWatch()
{
    watcher.removeListener (this);
    stopTimer();
    cancelPendingUpdate();
}

void SamplesFolderWatch::watch (const juce::File& folderToWatch)
{
    JUCE_ASSERT_MESSAGE_THREAD
    folder = folderToWatch;
    watchAgain();
}

void SamplesFolderWatch::folderSeen (bool present)
{
    if (present != live)
        triggerAsyncUpdate();
}

void SamplesFolderWatch::watchAgain()
{
    // Looked at before the watch is added: a folder made in between is found by the poll.
    const bool present = folder.isDirectory();
    watcher.unwatchAllFolders();
    watcher.addFolder (folder);
    live = present;

    if (present)
        stopTimer();
    else
        startTimer (missingFolderPollMs);
}

void SamplesFolderWatch::recheck()
{
    const bool present = folder.isDirectory();
    if (present == live)
        return;

    watchAgain();
    if (present)
        onChange(); // what arrived before the watch was not seen by it
}

void SamplesFolderWatch::folderChanged (juce::File) { onChange(); }

void SamplesFolderWatch::fileChanged (juce::File file, FileSystemWatcher::FileSystemEvent)
{
    // The folder itself was removed, moved or made again: its watch may be gone with it.
    if (file == folder)
    {
        watchAgain();
        if (live)
            onChange();
    }
}

void SamplesFolderWatch::timerCallback() { recheck(); }

void SamplesFolderWatch::handleAsyncUpdate() { recheck(); }
