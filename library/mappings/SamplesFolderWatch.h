#pragma once

#include "platform/watcher/FileSystemWatcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Keeps one folder watched even when it does not exist yet or goes away for a while.

    The watcher keeps a dead entry for a folder that is missing when it is added and takes no
    second watch of the same path, so this watches afresh whenever the folder is chosen and
    whenever it appears: while it is missing its existence is polled, and a pass that finds it
    present or missing says so through folderSeen.

    Message thread only, except folderSeen. */
class SamplesFolderWatch : private FileSystemWatcher::Listener,
                           private juce::Timer,
                           private juce::AsyncUpdater
{
  public:
    static constexpr int missingFolderPollMs = 1000;

    /** onChange runs on the message thread when something below the folder changed and when
        the folder appeared: the folder's contents should be read again. */
    explicit SamplesFolderWatch (std::function<void()> onChange);
    ~SamplesFolderWatch() override;

    /** Watches folder from now on, replacing any watch, the same folder's included. */
    void watch (const juce::File& folder);

    /** Any thread: the folder was found present or missing. When that differs from what the
        watch knows, the message thread looks again. */
    void folderSeen (bool present);

    /** Whether the watch covers an existing folder. */
    bool isLive() const noexcept { return live; }

  private:
    std::function<void()> onChange;
    FileSystemWatcher watcher;
    juce::File folder;
    std::atomic<bool> live{false};

    void folderChanged (juce::File changed) override;
    void fileChanged (juce::File file, FileSystemWatcher::FileSystemEvent event) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void recheck();
    void watchAgain();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplesFolderWatch)
};
