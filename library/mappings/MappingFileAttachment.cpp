/*
 * Connects the page's mapping calls to the mapping manager's cache and to the sampler. The
 * manager's list, update and removal callbacks only set a flag or store a notice; the timer later
 * rebuilds the page's list and applies the notices in order. The timer merely tries the cache lock
 * and keeps its work for a later tick when the lock is taken, while page calls that read the cache
 * wait for it. Loads from the page and from notices both end in loadMapping, which applies the
 * optional state transform before the sampler gets the mapping.
 */
#include "library/mappings/MappingFileAttachment.h"

#include "framework/core/RegularFile.h"
#include "framework/webui/PageArguments.h"
#include "library/mappings/FileKinds.h"
#include "library/mappings/MappingDef.h"

#include <stdexcept>

namespace
{
namespace events
{
constexpr const char* availableMappingsUpdated = "window.ui.availableMappingsUpdated";
constexpr const char* onMappingPathUpdated = "window.ui.onMappingPathUpdated";
constexpr const char* onMonolithConversionProgress = "window.ui.onMonolithConversionProgress";
} // namespace events

using Arguments = choc::value::ValueView;
using palvex::PageArguments;

choc::value::Value text (const juce::String& s)
{
    return choc::value::createString (s.toStdString());
}

// Returns the exception for the caller to throw, with the path in quotes: "Cannot delete" becomes
// "Cannot delete '/maps/Piano.wav'".
std::runtime_error pathError (const char* what, const juce::File& file)
{
    return std::runtime_error (what + (" '" + file.getFullPathName().toStdString() + "'"));
}

// The sibling audio files of a mapping file that share its name, the ".wav" in any case, as
// a folder copied from a case-blind disk may hold them.
juce::Array<juce::File> siblingWavFiles (const juce::File& mappingFile)
{
    // Only the extension is compared without regard to case: for Piano.sm2 this finds Piano.wav
    // and Piano.WAV, but not piano.wav. Subfolders are not searched.
    juce::Array<juce::File> found;
    const auto base = mappingFile.getFileNameWithoutExtension();
    for (const auto& entry : juce::RangedDirectoryIterator (mappingFile.getParentDirectory(), false,
                                                            "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.getFileNameWithoutExtension() == base && file.hasFileExtension ("wav"))
            found.add (file);
    }
    return found;
}
} // namespace

MappingFileAttachment::MappingFileAttachment (palvex::UIConnection& uiConnection,
                                              MappingFileManager& manager,
                                              sampler2::Sampler& samplerToUse,
                                              StateTransform transform)
    : palvex::UIAttachment (uiConnection), mappingFileManager (manager), sampler (samplerToUse),
      stateTransform (std::move (transform))
{
    mappingFileManager.addListener (this);
    // The manager's first pass may have ended before this listened: look at the cache anyway.
    availableMappingsUpdated();
    startTimer (timerIntervalMs);
}

MappingFileAttachment::~MappingFileAttachment()
{
    // Comes first, so that the manager no longer calls in while the members its callbacks use are
    // being taken down.
    mappingFileManager.removeListener (this);
    folderChooser.reset();
    stopTimer();
}

void MappingFileAttachment::addBindings()
{
    connection.bind ("sampler_getAvailableMappings",
                     [this] (const Arguments& a) { return getAvailableMappings (a); });
    connection.bind ("sampler_getMappingsPath", [] (const Arguments&)
                     { return text (MappingFileManager::getMappingsFolder().getFullPathName()); });
    connection.bind ("sampler_setMappingsPath",
                     withoutResult ([this] (const Arguments& a) { setMappingsPath (a); }));
    connection.bind ("sampler_chooseMappingsPath",
                     withoutResult ([this] (const Arguments&) { chooseMappingsPath(); }));
    connection.bind ("sampler_getConversions",
                     [this] (const Arguments&) { return getConversions(); });
    connection.bind ("sampler_loadMapping",
                     withoutResult ([this] (const Arguments& a) { loadMappingFromPage (a); }));
    connection.bind ("sampler_getActiveMapping",
                     [this] (const Arguments&) { return getActiveMapping(); });
    connection.bind ("sampler_deleteMappingFile",
                     withoutResult ([this] (const Arguments& a) { deleteMappingFile (a); }));
}

// The mapping is taken by value, so the transform's result replaces the state of this copy and not
// that of the caller's mapping. With a transform set, the state must not be null, as it is
// dereferenced.
void MappingFileAttachment::loadMapping (const std::string& jobName,
                                         sampler2::FileBackedMapping mapping)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (stateTransform)
        mapping.state = stateTransform (*mapping.state);
    sampler.loadFileBackedMapping (
        sampler2::FileBackedMappingLoadJob (jobName, mapping, false, false));
}

void MappingFileAttachment::reloadMappingsValue() { rebuildMappingsValue (true); }

// When the lock is busy and waitForLock is false, returns false with mappingsValue unchanged and
// nothing sent to the page.
bool MappingFileAttachment::rebuildMappingsValue (bool waitForLock)
{
    auto list = choc::value::createEmptyArray();
    {
        // One of two guards ends up holding the lock: this one when the try succeeds, otherwise
        // the optional one, which waits. Locking again after a successful try would hang, as a
        // SpinLock is not re-entrant.
        const juce::SpinLock::ScopedTryLockType tryLock (mappingFileManager.cacheLock);
        std::optional<juce::SpinLock::ScopedLockType> lock;
        if (! tryLock.isLocked())
        {
            if (! waitForLock)
                return false;
            lock.emplace (mappingFileManager.cacheLock);
        }
        for (const auto& mapping : mappingFileManager.mappings)
            list.addArrayElement (
                sampler2::MappingDef{mapping->file, *mapping->state->name}.getState (true));
    }
    // The stored value is set before the list is given away in the next line. Both happen outside
    // the guards' scope, so the spin lock is not held while the page is called.
    mappingsValue = list;
    connection.eval (events::availableMappingsUpdated, {std::move (list)});
    return true;
}

void MappingFileAttachment::timerCallback()
{
    // The exchange clears the flag before the cache is read, so a change that comes during the
    // rebuild sets it anew and gets a rebuild of its own on a later tick. While mappingsValue is
    // not an array, every tick tries to build it.
    if (! mappingsValue.isArray() || mappingsChanged.exchange (false))
        if (! rebuildMappingsValue (false))
            mappingsChanged = true; // the cache is busy: a later tick builds it

    std::vector<PassNotice> toApply;
    {
        const std::scoped_lock lock (noticesLock);
        // The swap empties the shared list in one short step, so the notices are applied without
        // the lock and addNotice is not held up by a load.
        toApply.swap (notices);
    }

    // With notices A, B and C, where B cannot be applied yet, A is done and B and C go back in
    // front of a D that arrived meanwhile. The next tick starts at B.
    for (size_t i = 0; i < toApply.size(); ++i)
    {
        if (! apply (toApply[i]))
        {
            // Kept, in order, ahead of what arrived meanwhile.
            const std::scoped_lock lock (noticesLock);
            notices.insert (notices.begin(), toApply.begin() + (std::ptrdiff_t)i, toApply.end());
            return;
        }
    }
}

// False means "try again later" and comes only from a list change that finds the cache lock busy.
// The other kinds are finished in one go, whether or not they had anything to do.
bool MappingFileAttachment::apply (const PassNotice& notice)
{
    switch (notice.kind)
    {
    case PassNotice::Kind::listChanged:
        return loadFirstMappingIfNothingIsLoaded();

    case PassNotice::Kind::updated:
        // An update matters to the sampler only when its file is the loaded one. The mapping can
        // be dereferenced because mappingUpdated, which makes this kind of notice, fills it in;
        // the other kinds carry none.
        if (isLoaded (notice.file))
            loadMapping ({}, *notice.mapping);
        return true;

    case PassNotice::Kind::removed:
        if (! sampler.getCurrentFileBackedJob().has_value())
            return true;
        // A mapping loaded from outside the folder leaves the list but keeps playing.
        if (! notice.file.exists())
        {
            // isLoaded compares paths, so it still matches after the file has gone from the disk.
            if (isLoaded (notice.file))
                sampler.resetMapping();
            sampler.mappingManager.pool.readerCache.removeFileFromCache (
                notice.file.withFileExtension ("wav"));
        }
        return true;
    }
    return true;
}

bool MappingFileAttachment::loadFirstMappingIfNothingIsLoaded()
{
    if (! autoLoadFirstMapping || sampler.getCurrentFileBackedJob().has_value())
        return true;

    // The mapping is copied out so that the cache lock is released before loadMapping runs. An
    // empty cache leaves this unset and autoLoadFirstMapping true, so the next list change tries
    // again.
    std::optional<sampler2::FileBackedMapping> first;
    {
        const juce::SpinLock::ScopedTryLockType lock (mappingFileManager.cacheLock);
        if (! lock.isLocked())
            return false;
        if (! mappingFileManager.mappings.empty())
            first = *mappingFileManager.mappings.front();
    }

    if (first.has_value())
    {
        // With this false, later list changes load nothing by themselves, even when the sampler
        // has been reset and holds no mapping.
        autoLoadFirstMapping = false;
        loadMapping ({}, *first);
    }
    return true;
}

bool MappingFileAttachment::isLoaded (const juce::File& file) const
{
    const auto& job = sampler.getCurrentFileBackedJob();
    return job.has_value() && job->mapping.file == file;
}

void MappingFileAttachment::addNotice (PassNotice notice)
{
    const std::scoped_lock lock (noticesLock);
    notices.push_back (std::move (notice));
}

void MappingFileAttachment::availableMappingsUpdated()
{
    // The flag makes a coming tick rebuild the page's list, and the notice lets it load a first
    // mapping. Several calls before that tick share one rebuild.
    mappingsChanged = true;
    addNotice ({PassNotice::Kind::listChanged, {}, std::nullopt});
}

void MappingFileAttachment::mappingUpdated (sampler2::FileBackedMapping mapping)
{
    // Copied before the mapping is moved into the notice, after which its file could no longer be
    // relied on.
    const auto file = mapping.file;
    addNotice ({PassNotice::Kind::updated, file, std::move (mapping)});
}

void MappingFileAttachment::mappingRemoved (juce::File& file)
{
    addNotice ({PassNotice::Kind::removed, file, std::nullopt});
}

void MappingFileAttachment::onMonolithConversionProgress (juce::String setName,
                                                          juce::String setPath,
                                                          juce::File monolithFile, float progress)
{
    // Sent at once rather than as a notice, since it needs neither the cache nor the sampler.
    connection.eval (
        events::onMonolithConversionProgress,
        {choc::value::createObject ("ConversionProgress", "name", text (setName), "monolithFile",
                                    text (monolithFile.getFullPathName()), "path", text (setPath),
                                    "progress", choc::value::createFloat64 (progress))});
}

choc::value::Value MappingFileAttachment::getAvailableMappings (const Arguments& arguments)
{
    // Before the first scan has ended the page gets a void value, which differs from the empty
    // array that stands for a folder without mappings.
    if (! mappingFileManager.firstScanDone)
        return {};

    if (PageArguments::has (arguments, 0) && PageArguments::getBool (arguments, 0, false))
    {
        // A first argument of true reloads the cache, and the list is rebuilt right here rather
        // than on the next tick, so that the reply already holds the new entries.
        mappingFileManager.loadMappingsIntoCache();
        reloadMappingsValue();
    }
    return mappingsValue;
}

void MappingFileAttachment::setMappingsPath (const Arguments& arguments)
{
    // A relative path becomes the empty file, which is no directory, so it is ignored without an
    // error just like a path to a missing folder.
    const auto folder = mappingFiles::fileAt (PageArguments::getJuceText (arguments, 0));
    if (folder.isDirectory())
        mappingFileManager.setMappingsFolder (folder);
}

void MappingFileAttachment::chooseMappingsPath()
{
    folderChooser = std::make_unique<juce::FileChooser> (
        "please choose a directory", MappingFileManager::getMappingsFolder(), juce::String(), true);

    // The chooser is this object's, so its callback never outlives it.
    folderChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [this] (const juce::FileChooser& chooser)
        {
            // A cancelled dialogue gives no results: the folder stays as it was and the page hears
            // nothing.
            const auto results = chooser.getResults();
            if (results.isEmpty() || ! results[0].isDirectory())
                return;
            mappingFileManager.setMappingsFolder (results[0]);
            connection.eval (events::onMappingPathUpdated,
                             {text (MappingFileManager::getMappingsFolder().getFullPathName())});
        });
}

choc::value::Value MappingFileAttachment::getConversions()
{
    auto list = choc::value::createEmptyArray();
    // Held over the whole loop because the entries are read in place; the page gets the progress
    // values as they stood at this moment.
    const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
    for (const auto& [setFile, conversion] : mappingFileManager.conversions)
        list.addArrayElement (choc::value::createObject (
            "Mapping", "path", text (setFile.getFullPathName()), "name", text (conversion.name),
            "progress", choc::value::createFloat64 (conversion.progress)));
    return list;
}

void MappingFileAttachment::loadMappingFromPage (const Arguments& arguments)
{
    const auto jobName = PageArguments::getText (arguments, 0);
    // Text that is not an absolute path gives the empty file and ends at the next check, as does a
    // mapping that is already loaded, which is therefore not loaded again.
    const auto file = mappingFiles::fileAt (PageArguments::getJuceText (arguments, 1));
    if (! file.exists() || isLoaded (file))
        return;

    std::optional<sampler2::FileBackedMapping> mapping;
    {
        // A structural fault of the file throws its text to the page, the guard letting go.
        const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
        mapping = mappingFileManager.getFileBackedMapping (file);
    }
    if (! mapping.has_value())
        throw pathError ("Cannot read the mapping file", file);

    // Runs after the guard's scope has closed, on a copy, so the cache lock is free during the
    // load.
    loadMapping (jobName, *mapping);
}

choc::value::Value MappingFileAttachment::getActiveMapping() const
{
    const auto& job = sampler.getCurrentFileBackedJob();
    if (! job.has_value())
        return {};
    return text (job->mapping.file.getFullPathName());
}

void MappingFileAttachment::deleteMappingFile (const Arguments& arguments)
{
    // A path that names nothing ends quietly, so deleting the same mapping twice raises no error;
    // something that exists but is not a regular .sm2 file is reported to the page.
    const auto file = mappingFiles::fileAt (PageArguments::getJuceText (arguments, 0));
    if (! file.exists())
        return;

    // The page names the file: only a mapping file, and its own samples, may go.
    if (! RegularFile::isRegularFile (file) || ! file.hasFileExtension ("sm2"))
        throw pathError ("Not a mapping file:", file);

    // The mapping file goes before its samples: when it cannot be deleted, the throw leaves the
    // samples in place and the mapping whole.
    if (! file.deleteFile())
        throw pathError ("Cannot delete", file);

    for (const auto& wav : siblingWavFiles (file))
    {
        // A sibling that is not a regular file stays on the disk, yet its path is still dropped
        // from the reader cache below.
        if (RegularFile::isRegularFile (wav) && ! wav.deleteFile())
            throw pathError ("Cannot delete", wav);
        sampler.mappingManager.pool.readerCache.removeFileFromCache (wav);
    }
    // Covers the lower-case name when no such sibling was found: beside Piano.sm2 with only
    // Piano.WAV, the loop drops Piano.WAV and this line drops Piano.wav.
    sampler.mappingManager.pool.readerCache.removeFileFromCache (file.withFileExtension ("wav"));
}
