#pragma once

#include "engine/common/LockedListenerList.h"
#include "engine/model/FileBackedMapping.h"
#include "framework/core/Resources.h"
#include "library/converter/SampleMapConverter.h"
#include "platform/watcher/FileSystemWatcher.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The samples folder and a cache of the mapping files (".sm2") found in and below it.

    Passes over the folder run on the "Mapping Read Thread" (started at construction, when the
    folder changes on disk, when another folder is chosen and when a conversion ends) and on
    the message thread when the page asks for a rescan. A pass reads the files without holding
    cacheLock and takes it only to merge what it read; passes run one at a time, so an older
    pass never merges after a newer one. After a pass its listeners are told, on the pass's
    thread and outside the lock.

    File identity is the exact path (case-sensitive, as on this platform); the extensions
    ".sm2" and ".plvx" match in any letter case. */
class MappingFileManager : public SampleMapConverter::Listener,
                           private juce::Thread,
                           private FileSystemWatcher::Listener
{
  public:
    /** Told about changes of the cache, on the thread that made the pass. */
    class Listener
    {
      public:
        /** Mappings were added to the cache, removed from it or read again. */
        virtual void availableMappingsUpdated() = 0;

        /** A cached mapping was replaced, in place, by a newer reading of its changed file. */
        virtual void mappingUpdated (sampler2::FileBackedMapping mapping);

        /** The mapping of file left the cache: the file is gone or lies outside the folder. */
        virtual void mappingRemoved (juce::File& file);

      protected:
        ~Listener() = default;
    };

    /** A conversion of an older sample set in progress, keyed by the set's file. */
    struct MappingConversion
    {
        juce::String name;
        juce::String monolithFile; // full path of the set's single sample file
        float progress = 0.0f;     // 0 to 1
    };

    /** Called on a pass's thread just before it reads each file; lets a test hold a pass. */
    using FileReadObserver = std::function<void (const juce::File&)>;

    /** Message thread. A mapping joins the cache by a pass only when its name is one of the
        categories (all names when there are none). Starts the first pass at once and
        watches the folder, also when it does not exist yet. */
    explicit MappingFileManager (juce::StringArray categories,
                                 FileReadObserver beforeReadingFile = {});

    /** Message thread: stops watching, asks a running pass to end and waits for it without a
        time limit. Stop every converter this listens to first. */
    ~MappingFileManager() override;

    /** Any thread: the samples folder, which may not exist. "customSamplePath" when that key
        is set, else "samplepath" (written with the machine-wide default on first use, or
        with the folder named by the legacy "samplepath.txt", which is read once and
        deleted). */
    static juce::File getMappingsFolder();

    /** Message thread: makes folder the chosen samples folder ("customSamplePath", saved at
        once), watches it and starts a pass. */
    void setMappingsFolder (const juce::File& folder);

    /** One pass over the samples folder; waits while another pass runs. */
    void loadMappingsIntoCache();

    /** With cacheLock held: the cached mapping of file, or else the file read now and
        cached (whatever its name, inside the folder or not). Empty when the file cannot be
        opened, is empty or is not JSON; a structural fault of the mapping throws
        choc::value::Error and caches nothing. */
    std::optional<sampler2::FileBackedMapping> getFileBackedMapping (const juce::File& file);

    /** Message thread: records a conversion of setFile as {its "name", its monolith, 0}, then
        queues it on converter, which must have this manager among its listeners. The record
        goes when the last request for the set ends. */
    void queueConversion (SampleMapConverter& converter, const juce::File& setFile);

    /** Any thread. Adding and removing wait while a call into a listener runs, so a removed
        listener is never called afterwards; a listener must not add or remove itself from
        within its own call. */
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Converter thread. */
    void mappingConverted (juce::File setFile, sampler2::FileBackedMapping mapping) override;
    void onMonolithConversionProgress (juce::String setName, juce::String setPath,
                                       juce::File monolithFile, float progress) override;
    void mappingNotConverted (juce::File setFile) override;

    /** Guards mappings, mappingsByFile and conversions. Not re-entrant; take it through a
        scoped guard, and by trying on timers, as a pass may be merging. */
    juce::SpinLock cacheLock;

    /** The cache, in the order the page sees: what the first pass found in file-name order,
        then what later passes and requests added. */
    std::vector<std::unique_ptr<sampler2::FileBackedMapping>> mappings;

    /** The same entries keyed by file; rebuilt whenever a pass changes mappings. */
    std::map<juce::File, sampler2::FileBackedMapping*> mappingsByFile;

    /** Conversions of older sample sets in progress, keyed by the set's file. */
    std::map<juce::File, MappingConversion> conversions;

    /** Set when a pass has ended or found no folder; never cleared. */
    std::atomic<bool> firstScanDone{false};

  private:
    struct PassResult;

    // Held so that the passes' folder look-ups find the shared configuration alive.
    const juce::SharedResourcePointer<Resources> resources;
    const juce::StringArray categories;
    const FileReadObserver beforeReadingFile;
    sampler2::LockedListenerList<Listener> listeners;
    std::map<juce::File, int> conversionRequests; // under cacheLock: requests not yet ended

    std::mutex passLock; // one pass at a time
    std::atomic<bool> reloadRequested{false};
    std::mutex runningLock; // makes "no more passes wanted, so end" and "start" one step each
    bool running = false;
    bool stopping = false;

    FileSystemWatcher watcher; // message thread only

    void run() override;
    void folderChanged (juce::File folder) override;
    void watchMappingsFolder();
    void requestPass();
    void endConversionRequest (const juce::File& setFile);
    std::vector<sampler2::FileBackedMapping> readChangedFiles (const juce::Array<juce::File>& scan);
    PassResult merge (const juce::Array<juce::File>& scan,
                      std::vector<sampler2::FileBackedMapping> read);
    void tellListeners (const PassResult& result);
    void rebuildIndex();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingFileManager)
};
