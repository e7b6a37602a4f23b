#pragma once

#include "framework/core/Resources.h"
#include "library/mappings/MappingFileManager.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMappingFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace mappings_testing
{
/** A temporary home with the shared configuration alive for as long as the test runs, and
    real mapping files written into it. */
struct LibraryHome : ::testing::Test
{
    testing_support::TempHome home;
    juce::SharedResourcePointer<Resources> resources;

    juce::PropertiesFile& config() { return *resources->getConfigFile(); }

    juce::File folder (const juce::String& name) const
    {
        return home.getHome().getChildFile (name);
    }

    /** Makes folder the chosen samples folder before any manager exists. */
    void choose (const juce::File& samples)
    {
        config().setValue ("customSamplePath", samples.getFullPathName());
    }

    /** A mapping without sounds under the given name. */
    static juce::File writeNamed (const juce::File& file, const std::string& name = "piano")
    {
        return testing_support::writeMapping (file, sampler2::MappingState ({}, name));
    }

    /** A mapping of one sound: a sine of hz written beside it, on note 60. */
    static juce::File writePlayable (const juce::File& file, double hz,
                                     const std::string& name = "piano")
    {
        sampler2::SoundInfo info;
        info.sourceFile = testing_support::writeSine (file.withFileExtension ("wav"), hz, 0.5);
        sampler2::SoundPoint point;
        point.soundInfo = info;
        point.pointMidiNote = 60;
        point.soundID = 1;
        sampler2::LayerNoteGroup group;
        group.soundPoints = group.soundPoints.push_back (point);
        sampler2::Layer layer ("keys", "#000000");
        layer.noteGroups = layer.noteGroups.push_back (group);
        return testing_support::writeMapping (
            file,
            sampler2::MappingState (immer::flex_vector<sampler2::Layer>{}.push_back (layer), name));
    }

    static juce::File writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        if (! file.replaceWithText (text))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
        return file;
    }

    /** Moves the file's modification time on, so a pass sees the change whatever the clock's
        grain. */
    static void touchLater (const juce::File& file, int seconds = 5)
    {
        ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() +
                                                   juce::RelativeTime::seconds (seconds)));
    }
};

/** The file names of the cache, in cache order. */
inline std::vector<juce::String> cachedNames (MappingFileManager& manager)
{
    const juce::SpinLock::ScopedLockType guard (manager.cacheLock);
    std::vector<juce::String> names;
    for (const auto& mapping : manager.mappings)
        names.push_back (mapping->file.getFileName());
    return names;
}

/** Waits on the message thread until the manager's first pass has ended. */
inline bool awaitFirstScan (MappingFileManager& manager)
{
    return testing_support::pumpMessagesUntil ([&] { return manager.firstScanDone.load(); });
}

/** What a manager told, in order, as "list", "updated:<file name>" and "removed:<file name>",
    from whichever thread. */
class RecordingManagerListener : public MappingFileManager::Listener
{
  public:
    void availableMappingsUpdated() override { record ("list"); }

    void mappingUpdated (sampler2::FileBackedMapping mapping) override
    {
        record ("updated:" + mapping.file.getFileName().toStdString());
        const std::scoped_lock lock (mutex);
        updates.push_back (mapping);
    }

    void mappingRemoved (juce::File& file) override
    {
        record ("removed:" + file.getFileName().toStdString());
    }

    std::vector<std::string> getCalls()
    {
        const std::scoped_lock lock (mutex);
        return calls;
    }

    std::vector<sampler2::FileBackedMapping> getUpdates()
    {
        const std::scoped_lock lock (mutex);
        return updates;
    }

    void clear()
    {
        const std::scoped_lock lock (mutex);
        calls.clear();
        updates.clear();
    }

  private:
    void record (std::string call)
    {
        const std::scoped_lock lock (mutex);
        calls.push_back (std::move (call));
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<sampler2::FileBackedMapping> updates;
};

/** Holds whoever waits at it until it is opened. */
class Gate
{
  public:
    /** Counts the arrival, tells arrive's waiters, and blocks while the gate is shut. */
    void pass()
    {
        std::unique_lock lock (mutex);
        ++arrivals;
        changed.notify_all();
        changed.wait (lock, [this] { return isOpen; });
    }

    void open()
    {
        const std::scoped_lock lock (mutex);
        isOpen = true;
        changed.notify_all();
    }

    /** Blocks until someone waits at the gate (or went through it). */
    bool awaitArrival (int timeoutMs = 5000)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                 [this] { return arrivals > 0; });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    int arrivals = 0;
};
} // namespace mappings_testing
