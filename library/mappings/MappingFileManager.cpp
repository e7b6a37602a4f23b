/*
 * Keeps a cache of parsed mapping files in step with a folder tree. A pass lists the files, reads
 * those whose modification time differs from the cached one, merges them under cacheLock and then
 * tells the listeners. Passes are asked for through a flag that the thread's loop consumes, and
 * the thread ends when no request is left. Conversions are counted for each set file, and a
 * finished one asks for a pass, which is how its new mapping is found.
 */
#include "library/mappings/MappingFileManager.h"

#include "engine/model/FileModificationTime.h"
#include "framework/core/RegularFile.h"
#include "framework/core/Resources.h"
#include "library/converter/SetDocument.h"
#include "library/converter/SetPropertyReading.h"
#include "library/mappings/FileKinds.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace
{
namespace keys
{
constexpr const char* samplePath = "samplepath";
constexpr const char* customSamplePath = "customSamplePath";
} // namespace keys

namespace names
{
constexpr const char* threadName = "Mapping Read Thread";
constexpr const char* defaultFolder = "samples";
constexpr const char* legacySetting = "samplepath.txt";
constexpr const char* mappingExtension = "sm2";
constexpr const char* setExtension = "plvx";
} // namespace names

// Looks at the folder's own files only and stops at the first match; sets in subfolders do not
// count.
bool holdsSetDirectly (const juce::File& folder)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().hasFileExtension (names::setExtension))
            return true;
    return false;
}

// The legacy setting names a folder in its whole text; an editor may have ended it with a
// line break. It is consumed by the first caller, whichever thread that is.
void adoptLegacyFolder (juce::PropertiesFile& config)
{
    // Static, so all callers share it; otherwise two threads could both find the file before one
    // of them deletes it.
    static std::mutex legacyLock;
    const std::scoped_lock guard (legacyLock);

    const auto legacyFile = Resources::getDataFolder().getChildFile (names::legacySetting);
    if (! RegularFile::isRegularFile (legacyFile))
        return;

    const auto text = legacyFile.loadFileAsString().trimCharactersAtEnd ("\r\n");
    if (! legacyFile.deleteFile())
        std::cerr << "Cannot delete \"" << legacyFile.getFullPathName() << "\"" << std::endl;

    // An empty or relative text is dropped here, after the file has been deleted, and the
    // configuration stays as it was.
    if (! juce::File::isAbsolutePath (text))
        return;

    const juce::File folder (text);
    // Replaces only the "samplepath" value; a "customSamplePath" still wins in getMappingsFolder.
    if (holdsSetDirectly (folder))
        config.setValue (keys::samplePath, folder.getFullPathName());
}

// Only this program writes full paths here; a hand-edited relative one means nothing.
juce::File folderAt (const juce::String& path, const juce::File& fallback)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : fallback;
}

juce::Array<juce::File> findMappingFiles (const juce::File& folder,
                                          const std::function<bool()>& shouldStop)
{
    juce::Array<juce::File> found;
    // Links to folders are followed, but never round a loop.
    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        // Asked at every file, so that stopping need not wait for a large tree. The empty list
        // then does not mean an empty folder: the caller must ask shouldStop again before using
        // it.
        if (shouldStop())
            return {};
        if (entry.getFile().hasFileExtension (names::mappingExtension))
            found.add (entry.getFile());
    }
    return found;
}
} // namespace

// Empty by default, so a listener that only follows the list overrides availableMappingsUpdated
// alone.
void MappingFileManager::Listener::mappingUpdated (sampler2::FileBackedMapping) {}
void MappingFileManager::Listener::mappingRemoved (juce::File&) {}

// Filled by merge under cacheLock and used after its release, so it holds mappings and files of
// its own, not pointers into the cache.
struct MappingFileManager::PassResult
{
    bool listChanged = false;
    std::vector<sampler2::FileBackedMapping> updated;
    std::vector<juce::File> removed;
};

MappingFileManager::MappingFileManager (juce::StringArray categoriesToAccept,
                                        FileReadObserver observer)
    : juce::Thread (names::threadName), categories (std::move (categoriesToAccept)),
      beforeReadingFile (std::move (observer))
{
    requestPass();
    watcher.addListener (this);
    watchMappingsFolder();
}

MappingFileManager::~MappingFileManager()
{
    // Goes first, so that no folder change asks for a pass during the shutdown.
    watcher.removeListener (this);
    {
        const std::scoped_lock lock (runningLock);
        // Set under runningLock: a concurrent requestPass has either started the thread already,
        // and the wait below covers it, or sees the flag and starts none.
        stopping = true;
    }
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

juce::File MappingFileManager::getMappingsFolder()
{
    const juce::SharedResourcePointer<Resources> resources;
    auto& config = *resources->getConfigFile();

    // Usually not writable here; the user then chooses another folder.
    const auto defaultFolder = Resources::getSystemDataFolder().getChildFile (names::defaultFolder);
    if (! defaultFolder.isDirectory())
        defaultFolder.createDirectory();

    if (! config.containsKey (keys::samplePath))
    {
        config.setValue (keys::samplePath, defaultFolder.getFullPathName());
        config.saveIfNeeded();
    }

    // Runs after the default has been written, so that a folder adopted from the legacy file
    // replaces it.
    adoptLegacyFolder (config);
    config.saveIfNeeded();

    const auto key =
        config.containsKey (keys::customSamplePath) ? keys::customSamplePath : keys::samplePath;
    return folderAt (config.getValue (key, defaultFolder.getFullPathName()), defaultFolder);
}

void MappingFileManager::setMappingsFolder (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::SharedResourcePointer<Resources> resources;
    auto& config = *resources->getConfigFile();
    config.setValue (keys::customSamplePath, folder.getFullPathName());
    config.save();

    // Both calls lead to getMappingsFolder, so the new value must be in the configuration before
    // them.
    watchMappingsFolder();
    requestPass();
}

void MappingFileManager::watchMappingsFolder()
{
    // The watcher takes no second watch of a path it has, so the folder is watched afresh;
    // one missing now is watched from the moment it is made.
    watcher.unwatchAllFolders();
    watcher.addFolder (getMappingsFolder());
}

// Which folder changed does not matter, as a pass compares the whole tree with the cache.
void MappingFileManager::folderChanged (juce::File) { requestPass(); }

void MappingFileManager::run()
{
    for (;;)
    {
        {
            const std::scoped_lock lock (runningLock);
            // The flag is cleared before the pass, so a request made during the pass survives to
            // the next turn. Testing it and clearing running under one lock keeps requestPass from
            // relying on a loop that has already decided to end.
            if (threadShouldExit() || ! reloadRequested.exchange (false))
            {
                running = false;
                return;
            }
        }

        // Nothing may end the thread with its running flag set, nor end the process.
        try
        {
            loadMappingsIntoCache();
        }
        catch (const std::exception& error)
        {
            std::cerr << "A pass over the samples folder failed: " << error.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "A pass over the samples folder failed" << std::endl;
        }
    }
}

void MappingFileManager::requestPass()
{
    // Raised before the lock: a running loop looks at it under the lock before it ends, so a
    // request during a pass makes exactly one more.
    reloadRequested = true;

    const std::scoped_lock lock (runningLock);
    if (running || stopping)
        return;
    // Waiting with runningLock held cannot deadlock: the old run cleared running under this lock
    // and does not take it again.
    waitForThreadToExit (-1); // a run that found nothing to do may still be on its way out
    // If the thread cannot start, running stays false and the flag stays raised, so the next
    // request tries again.
    running = startThread();
}

void MappingFileManager::loadMappingsIntoCache()
{
    // Held until the listeners have been told, so the notices of two passes never mix. A listener
    // must not call this method from within its own call, as the mutex is not recursive.
    const std::scoped_lock pass (passLock);

    const auto folder = getMappingsFolder();
    if (! folder.isDirectory())
    {
        // Raised here too, so that a missing folder does not look like a scan still to come. The
        // cache is left as it is and no listener is told.
        firstScanDone = true;
        return;
    }

    const auto shouldStop = [this] { return threadShouldExit(); };
    const auto scan = findMappingFiles (folder, shouldStop);
    auto read = readChangedFiles (scan);
    // Must come before merge: a scan cut short is empty, and merging it would remove every cached
    // entry.
    if (shouldStop())
        return;

    const auto result = merge (scan, std::move (read));
    firstScanDone = true;

    if (! shouldStop())
        tellListeners (result);
}

std::vector<sampler2::FileBackedMapping>
MappingFileManager::readChangedFiles (const juce::Array<juce::File>& scan)
{
    // The times are copied so that the spin lock is held briefly and not while files are read.
    std::map<juce::File, juce::int64> cachedTimes;
    {
        const juce::SpinLock::ScopedLockType guard (cacheLock);
        for (const auto& mapping : mappings)
            cachedTimes.emplace (mapping->file, mapping->modificationTime);
    }

    std::vector<sampler2::FileBackedMapping> read;
    for (const auto& file : scan)
    {
        if (threadShouldExit())
            return {};

        // Taken before the read: a file written meanwhile then differs at the next pass.
        const auto time = sampler2::getModificationTimeMs (file);
        const auto cached = cachedTimes.find (file);
        // A file whose time cannot be had is read at every pass.
        if (cached != cachedTimes.end() && time.has_value() && *time == cached->second)
            continue;

        if (beforeReadingFile)
            beforeReadingFile (file);

        try
        {
            if (auto mapping = sampler2::FileBackedMapping::fromFile (file))
            {
                // An unknown time is stored as 0. If the next pass gets 5000, the two differ and
                // merge replaces the entry; if the time is still unknown, merge compares 0 with 0
                // and leaves it.
                mapping->modificationTime = time.value_or (0);
                read.push_back (std::move (*mapping));
            }
        }
        catch (const std::exception& error)
        {
            // The file is still in the scan, so merge keeps an older cached reading of it, and the
            // next pass tries again.
            std::cerr << "Skipping mapping '" << file.getFullPathName() << "': " << error.what()
                      << std::endl;
        }
    }
    return read;
}

MappingFileManager::PassResult
MappingFileManager::merge (const juce::Array<juce::File>& scan,
                           std::vector<sampler2::FileBackedMapping> read)
{
    PassResult result;
    const std::set<juce::File> scanned (scan.begin(), scan.end());
    std::vector<sampler2::FileBackedMapping> added;

    const juce::SpinLock::ScopedLockType guard (cacheLock);

    for (auto& mapping : read)
    {
        if (const auto cached = mappingsByFile.find (mapping.file); cached != mappingsByFile.end())
        {
            // Read again because its time changed; one cached meanwhile may be as new.
            if (cached->second->modificationTime != mapping.modificationTime)
            {
                *cached->second = mapping;
                // The assignment above keeps the entry's address, so pointers in mappingsByFile
                // stay valid; the new reading itself goes on to the listeners.
                result.updated.push_back (std::move (mapping));
            }
            continue;
        }

        // Only files new to the cache are filtered; a cached one is refreshed above whatever its
        // name has become.
        if (! categories.isEmpty() && ! categories.contains (juce::String (*mapping.state->name)))
            continue;

        added.push_back (std::move (mapping));
    }

    // Sorts the new entries only: with m cached and z and a added, the order becomes m, a, z. The
    // full path decides between equal names, so the result does not depend on the scan order.
    std::sort (added.begin(), added.end(),
               [] (const auto& a, const auto& b)
               {
                   const auto order = a.file.getFileNameWithoutExtension().compare (
                       b.file.getFileNameWithoutExtension());
                   return order != 0 ? order < 0 : a.file < b.file;
               });

    // Entries cached on demand from elsewhere leave here too.
    const auto gone = std::remove_if (mappings.begin(), mappings.end(),
                                      [&] (const auto& mapping)
                                      {
                                          if (scanned.count (mapping->file) != 0)
                                              return false;
                                          result.removed.push_back (mapping->file);
                                          return true;
                                      });
    // Destroys the entries while mappingsByFile still points to them, so the index must be rebuilt
    // before the lock is released.
    mappings.erase (gone, mappings.end());

    for (auto& mapping : added)
        mappings.push_back (std::make_unique<sampler2::FileBackedMapping> (std::move (mapping)));

    result.listChanged = ! added.empty() || ! result.removed.empty() || ! result.updated.empty();
    if (result.listChanged)
        rebuildIndex();
    return result;
}

// Needs cacheLock held. The pointers lead to the separately allocated entries, so they survive a
// later growth of the vector.
void MappingFileManager::rebuildIndex()
{
    mappingsByFile.clear();
    for (const auto& mapping : mappings)
        mappingsByFile.emplace (mapping->file, mapping.get()); // the first entry of a file wins
}

void MappingFileManager::tellListeners (const PassResult& result)
{
    if (result.listChanged)
        listeners.call ([] (Listener& l) { l.availableMappingsUpdated(); });

    for (const auto& mapping : result.updated)
        listeners.call ([&] (Listener& l) { l.mappingUpdated (mapping); });

    // A copy, because the listener takes a reference it may change; listeners called later see
    // such a change.
    for (auto file : result.removed)
        listeners.call ([&] (Listener& l) { l.mappingRemoved (file); });
}

std::optional<sampler2::FileBackedMapping>
MappingFileManager::getFileBackedMapping (const juce::File& file)
{
    if (const auto cached = mappingsByFile.find (file); cached != mappingsByFile.end())
        return *cached->second;

    auto mapping = sampler2::FileBackedMapping::fromFile (file);
    if (! mapping.has_value())
        return std::nullopt;

    mappings.push_back (std::make_unique<sampler2::FileBackedMapping> (*mapping));
    // Indexed by hand, since rebuildIndex runs only in a pass; without this the next request would
    // read and add the file again.
    mappingsByFile.emplace (file, mappings.back().get());
    return mapping;
}

void MappingFileManager::queueConversion (SampleMapConverter& converter, const juce::File& setFile)
{
    JUCE_ASSERT_MESSAGE_THREAD
    MappingConversion record;
    if (RegularFile::isRegularFile (setFile))
    {
        // What cannot be read here fails in the converter, which says why.
        try
        {
            const auto set = setDocument::read (setFile);
            record.name = setPropertyReading::readText (set, "name");
            record.monolithFile =
                setFile.getSiblingFile (setPropertyReading::readText (set, "monolithpath"))
                    .getFullPathName();
        }
        catch (const std::exception&)
        {
        }
    }

    {
        const juce::SpinLock::ScopedLockType guard (cacheLock);
        ++conversionRequests[setFile];
        // Keeps an existing record, so a second request for a set at progress 0.4 does not put it
        // back to 0. A set that could not be read still gets a record, with empty texts.
        conversions.try_emplace (setFile, record);
    }
    // Queued last, so that the converter's callbacks find the count and the record, and outside
    // the lock, which those callbacks take themselves.
    converter.queueConversion (setFile);
}

void MappingFileManager::endConversionRequest (const juce::File& setFile)
{
    const juce::SpinLock::ScopedLockType guard (cacheLock);
    const auto requests = conversionRequests.find (setFile);
    if (requests == conversionRequests.end())
        return; // queued by someone else
    // With two requests for a set, the first end takes the count from 2 to 1 and the record stays;
    // the second takes it to 0 and both go.
    if (--requests->second > 0)
        return;
    conversionRequests.erase (requests);
    conversions.erase (setFile);
}

void MappingFileManager::mappingConverted (juce::File setFile, sampler2::FileBackedMapping)
{
    endConversionRequest (setFile);
    // Asked for even when the conversion was not queued through this manager.
    requestPass();
}

void MappingFileManager::mappingNotConverted (juce::File setFile)
{
    endConversionRequest (setFile);
}

void MappingFileManager::onMonolithConversionProgress (juce::String, juce::String setPath,
                                                       juce::File, float progress)
{
    if (! juce::File::isAbsolutePath (setPath))
        return;

    const juce::SpinLock::ScopedLockType guard (cacheLock);
    // Looked up without inserting, so late progress cannot bring back a record that has ended.
    if (const auto record = conversions.find (juce::File (setPath)); record != conversions.end())
        record->second.progress = progress;
}
