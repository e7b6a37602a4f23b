/*
 * Joins the web page to the sampler in both directions. Page calls arrive through the functions
 * bound in addBindings, change or query the engine, and store some settings in the configuration
 * file, from which the constructor restores them. Engine events go back as page calls: at once on
 * the message thread, as realtime events from another thread, and for loaded sounds through a
 * queue the timer empties. Converted mappings also wait for the timer, so they are loaded on the
 * message thread. The undo and redo histories are changed by the page functions and by loadFile,
 * and hold whole mapping states.
 */
#include "instrument/SamplerAttachment.h"

#include "framework/core/RegularFile.h"
#include "framework/webui/PageArguments.h"
#include "platform/choc/Json.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace
{
namespace events
{
// Paths of the page's own functions, called by name through the connection. They must match the
// page's script exactly.
constexpr const char* mappingUpdated = "window.ui.mappingUpdated";
constexpr const char* dataLoaded = "window.ui.dataLoaded";
constexpr const char* onTuningLoaded = "window.ui.onTuningLoaded";
constexpr const char* velocityCurveUpdated = "window.ui.velocityCurveUpdated";
} // namespace events

namespace keys
{
// Keys in the configuration file. Under a changed key an earlier stored value would no longer be
// found, and restoreSettings would leave the engine's own value in place. Here maxVoices and
// recentMappings are only read.
constexpr const char* maxVoices = "maxVoices";
constexpr const char* ambienceHoldTime = "ambienceHoldTime";
constexpr const char* velocityCurve = "velocityCurve";
constexpr const char* pitchBendRange = "pitchBendRange";
constexpr const char* perNotePitchBendRange = "perNotePitchBendRange";
constexpr const char* mpeEnabled = "mpeEnabled";
constexpr const char* recentMappings = "recentMappings";
} // namespace keys

namespace limits
{
// JUCE's MPE zones take bend ranges up to 96 semitones.
constexpr int maxBendRange = 96;
// Requests outside these bounds are moved to the nearest one, not refused: a preload of 500
// becomes 1024, and the upper bound, 1 << 20, is 1048576. For stream jobs the upper bound, 1 <<
// 18, is 262144.
constexpr int minPreloadSize = 1024;
constexpr int maxPreloadSize = 1 << 20;
constexpr int minStreamJobSize = 256;
constexpr int maxStreamJobSize = 1 << 18;
} // namespace limits

namespace fallbacks
{
// Handed to PageArguments as the value to fall back on when a page function reads its argument.
// restoreSettings does not use them: a setting absent from the configuration keeps whatever the
// sampler started with.
constexpr int portamentoMode = 0;
constexpr int pitchBendRange = 2;
constexpr int perNotePitchBendRange = 48;
constexpr bool mpeEnabled = true;
constexpr int tuningMode = 0;
constexpr int preloadSize = 20000;
constexpr int streamJobSize = 10000;
constexpr bool forceSync = false;
constexpr int interpolationQuality = 0;
constexpr float ambienceHoldTime = 2.0f;
} // namespace fallbacks

using Arguments = choc::value::ValueView;
using palvex::PageArguments;
using sampler2::FileBackedMapping;
using sampler2::FileBackedMappingLoadJob;
using sampler2::MappingLoadJob;
using sampler2::MappingState;

std::string quotedPath (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

/** The file a page path names when it is there to be read: an absolute path of a regular,
    readable file of at most maxBytes. Anything else is the empty file, as for a missing one,
    and is reported on stderr unless the path is empty. */
juce::File readableFileAt (const juce::String& path, juce::int64 maxBytes)
{
    if (path.isEmpty())
        return {};

    // Reports the reason and gives the empty file, so each check below can end the function in one
    // line. The checks run from cheap to specific, and the first that fails is the one reported.
    const auto refuse = [&path] (const char* why)
    {
        std::cerr << "Not reading \"" << path << "\": " << why << std::endl;
        return juce::File();
    };

    // Tested on the text, before a juce::File is made of it: JUCE expects an absolute path there
    // and would resolve a relative one against the working directory.
    if (! juce::File::isAbsolutePath (path))
        return refuse ("not an absolute path");
    const juce::File file (path);
    if (! file.exists())
        return refuse ("no such file");
    // exists() is also true for a folder, so existence alone does not show that there is content
    // to read.
    if (! RegularFile::isRegularFile (file))
        return refuse ("not a regular file");
    // The limit is inclusive: a file of exactly maxBytes passes. The size is checked before
    // anything is opened, so an oversized file is never read into memory.
    if (file.getSize() > maxBytes)
        return refuse ("the file is too large");
    if (! file.hasReadAccess())
        return refuse ("the file cannot be read");
    return file;
}

// Leaves mappingFile at its default. That suits a state that does not belong to the mapping now
// loaded; withCurrentFile adds the file for one that does.
MappingStateOptions withoutFile()
{
    MappingStateOptions options;
    options.includeRuntimeInfo = true;
    options.includeAbsolutePaths = true;
    return options;
}

// A default choc value is void: the answer of page functions that have nothing to tell.
choc::value::Value nothing() { return {}; }
} // namespace

//==============================================================================
SamplerAttachment::SamplerAttachment (palvex::UIConnection& uiConnection,
                                      sampler2::Sampler& samplerToUse, FileCache& cache,
                                      MappingFileManager& manager)
    : palvex::UIAttachment (uiConnection), sampler (samplerToUse), fileCache (cache),
      mappingFileManager (manager)
{
    restoreRecentMappings();

    // Both event kinds are registered before the listeners below are added, because
    // mappingStateUpdate and tuningLoaded put these kinds into the events they send. A realtime
    // event carries numbers only, so this function turns the job's number back into its name on
    // the message thread.
    mappingUpdatedKind = connection.addRealtimeEventKind (
        [this] (const palvex::RealtimeEvent& event)
        {
            const auto sequence = (std::uint64_t)event.values[0];
            auto name = publishedJobNames.take (sequence);
            if (! name.has_value())
            {
                // Its slot was still full: the engine's record of its last job may know it.
                const auto current = sampler.getCurrentJob();
                // The numbers must agree, or the page would get the name of a newer job. If the
                // event is for job 7 and the sampler is already at 9, the name stays unknown, the
                // loss is reported, and the page is still called, with an empty name.
                if (current.has_value() && current->sequence == sequence)
                    name = *current->name;
                else
                    std::cerr << "The name of mapping job " << sequence
                              << " was lost on its way to the page" << std::endl;
            }
            return palvex::PageCall{events::mappingUpdated,
                                    mappingUpdatedArguments (name.value_or (std::string()))};
        });
    tuningLoadedKind = connection.addRealtimeEventKind (
        [] (const palvex::RealtimeEvent&) {
            return palvex::PageCall{events::onTuningLoaded, {}};
        });

    sampler.mappingManager.addListener (this);
    if (! sampler.tuningManager.addListener (this))
        std::cerr << "The page will not hear of new tunings: the tuning manager has no room for "
                     "another listener"
                  << std::endl;
    sampleMapConverter.addListener (this);
    // The manager keeps the records of conversions it queues, which it ends as they finish.
    sampleMapConverter.addListener (&mappingFileManager);

    restoreSettings();
    startTimer (timerIntervalMs);
}

// Takes apart in dependency order: first the engine's listeners, so no new event can be sent, then
// the converter's thread and its listeners, and only then the event kinds those events would have
// used.
SamplerAttachment::~SamplerAttachment()
{
    sampler.mappingManager.removeListener (this);
    sampler.tuningManager.removeListener (this);

    // The converter's listeners may only leave once its thread has ended.
    stopConversions();
    sampleMapConverter.removeListener (&mappingFileManager);
    sampleMapConverter.removeListener (this);

    connection.removeRealtimeEventKind (tuningLoadedKind);
    connection.removeRealtimeEventKind (mappingUpdatedKind);
    stopTimer();
}

// Blocks until the converter's thread has ended, however long that takes, since -1 means no time
// limit. Only afterwards is the list cleared: a thread still running could add another mapping
// through mappingConverted. Finished conversions the timer has not yet loaded are dropped.
void SamplerAttachment::stopConversions()
{
    sampleMapConverter.signalThreadShouldExit();
    sampleMapConverter.waitForThreadToExit (-1);

    const std::scoped_lock lock (convertedLock);
    convertedMappings.clear();
}

//==============================================================================
void SamplerAttachment::restoreRecentMappings()
{
    // With nothing stored the text is "{}", which parses to an empty object. The test below takes
    // exactly that value for an empty list without a message; a number, a string or an object with
    // members is reported.
    const auto text = config().getValue (keys::recentMappings, "{}");
    choc::value::Value stored;
    try
    {
        stored = choc::json::parse (text.toStdString());
    }
    catch (const std::exception& e)
    {
        std::cerr << "The recent mappings kept in the configuration are not valid JSON ("
                  << e.what() << "): the list starts empty" << std::endl;
        return;
    }

    if (! stored.isArray())
    {
        if (! (stored.isObject() && stored.size() == 0))
            std::cerr << "The recent mappings kept in the configuration are not a list: the "
                         "list starts empty"
                      << std::endl;
        return;
    }

    for (const auto& element : stored)
    {
        if (! element.isObject())
        {
            std::cerr << "Skipped a recent mapping that is not an object" << std::endl;
            continue;
        }
        // An entry survives with partial data: a missing or non-text name becomes "init", and a
        // missing or relative path leaves the file empty. Whether the file still exists is not
        // checked here. The stored order is kept.
        sampler2::MappingDef entry;
        const auto name = element["name"];
        entry.name = name.isString() ? std::string (name.getString()) : std::string ("init");
        const auto path = element["path"];
        if (path.isString())
        {
            // The text is passed with its length because a string view need not end in a zero.
            const auto text =
                juce::String::fromUTF8 (path.getString().data(), (int)path.getString().size());
            entry.file = juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
        }
        recentMappings.entries.push_back (std::move (entry));
    }
}

// Applies what the configuration holds to the sampler, without writing anything back. Each setting
// is tested for its key first, so an absent one changes nothing, and an unusable one does not keep
// the others from being restored.
void SamplerAttachment::restoreSettings()
{
    auto& settings = config();

    if (settings.containsKey (keys::maxVoices))
    {
        // Zero, a negative number or text without digits leaves storedVoiceCount unset. A count
        // above the sampler's limit is cut to it. storedVoiceCount is filled even when the sampler
        // already runs that many voices; only the call to setMaxVoices is skipped then.
        const auto count = settings.getIntValue (keys::maxVoices, 0);
        if (count > 0)
            storedVoiceCount = std::min (count, sampler2::limits::maxVoices);
        if (count > 0 && count != sampler.maxVoices.load())
            sampler.setMaxVoices (*storedVoiceCount);
    }

    if (settings.containsKey (keys::ambienceHoldTime))
    {
        const auto seconds = settings.getDoubleValue (keys::ambienceHoldTime, 0.0);
        // Anything not finite becomes 0 before it reaches the engine.
        sampler.ambienceHoldTime = std::isfinite (seconds) ? (float)seconds : 0.0f;
    }

    if (settings.containsKey (keys::velocityCurve))
    {
        try
        {
            // Parsing the text and building the curve both come before the sampler is touched, so
            // if either throws, the curve in use stays.
            const auto value =
                choc::json::parse (settings.getValue (keys::velocityCurve).toStdString());
            sampler.setVelocityCurve (SegmentCurve::fromState (value));
        }
        catch (const std::exception& e)
        {
            std::cerr << "The velocity curve kept in the configuration was not used: " << e.what()
                      << std::endl;
        }
    }

    // Brings a stored range into 0 to 96: 120 gives 96, -3 gives 0, and text that is no number
    // gives 0.
    const auto storedRange = [&settings] (const char* key)
    { return std::clamp (settings.getIntValue (key, 0), 0, limits::maxBendRange); };

    // Each of the three steps passes the sampler's current values for the two settings it does not
    // restore, so a step keeps what the one before it set, and any of the keys may be missing.
    if (settings.containsKey (keys::pitchBendRange))
        setMPEConfig (sampler.mpeEnabled, storedRange (keys::pitchBendRange),
                      sampler.perNotePitchBendRange);
    if (settings.containsKey (keys::perNotePitchBendRange))
        setMPEConfig (sampler.mpeEnabled, sampler.pitchBendRange,
                      storedRange (keys::perNotePitchBendRange));
    if (settings.containsKey (keys::mpeEnabled))
        setMPEConfig (settings.getBoolValue (keys::mpeEnabled, false), sampler.pitchBendRange,
                      sampler.perNotePitchBendRange);
}

// Needs the resources and their configuration file from the start: the constructor's first
// statement, restoreRecentMappings, already comes through here.
juce::PropertiesFile& SamplerAttachment::config() { return *resources->getConfigFile(); }

// Writes the file at once on the calling thread, so each page call that changes a stored setting
// costs a disk write. Not for the audio thread.
void SamplerAttachment::store (const juce::String& key, const juce::var& value)
{
    auto& settings = config();
    settings.setValue (key, value);
    settings.save();
}

// The one way the MPE settings are changed here. An unchanged set returns early because a change
// stops every voice: setting a bend range of 2 while it is already 2 must not cut the notes being
// played. The three values are written before updateMPEConfiguration, which takes no arguments and
// so depends on what the sampler holds.
void SamplerAttachment::setMPEConfig (bool mpeEnabled, int pitchBendRange,
                                      int perNotePitchBendRange)
{
    if (mpeEnabled == sampler.mpeEnabled && pitchBendRange == sampler.pitchBendRange &&
        perNotePitchBendRange == sampler.perNotePitchBendRange)
        return;
    sampler.mpeEnabled = mpeEnabled;
    sampler.pitchBendRange = pitchBendRange;
    sampler.perNotePitchBendRange = perNotePitchBendRange;
    sampler.updateMPEConfiguration();
    sampler.requestStopOfAllVoices();
}

//==============================================================================
// Engine events

void SamplerAttachment::mappingStateUpdate (sampler2::MappingLoadJob& job)
{
    // On the message thread the page can be called directly, with the name at hand. From any other
    // thread the call has to go through the realtime event, whose handler is registered in the
    // constructor.
    if (std::this_thread::get_id() == messageThread)
    {
        connection.eval (events::mappingUpdated, mappingUpdatedArguments (*job.name));
        return;
    }

    // The audio thread: the message thread looks the name up by the job's number.
    publishedJobNames.put (job.sequence, job.name);
    // The name is put away before the event is sent; the other way round, the message thread could
    // look for a name that is not there yet. The job's number travels as a double, which is exact
    // for whole numbers up to 2 to the power of 53.
    palvex::RealtimeEvent event;
    event.kind = mappingUpdatedKind;
    event.values[0] = (double)job.sequence;
    connection.evalRealtime (event);
}

void SamplerAttachment::tuningLoaded()
{
    // Same split as in mappingStateUpdate, but the page call has no arguments, so the event needs
    // nothing beyond its kind.
    if (std::this_thread::get_id() == messageThread)
    {
        connection.eval (events::onTuningLoaded, {});
        return;
    }
    palvex::RealtimeEvent event;
    event.kind = tuningLoadedKind;
    connection.evalRealtime (event);
}

void SamplerAttachment::dataLoaded (sampler2::SoundData& data)
{
    // Turned into an id here, so the queue holds plain numbers and no reference to sound data that
    // may be gone by the time the timer runs. The search is done before the lock is taken, to keep
    // the spin lock short.
    const auto soundID = sampler.mappingManager.pool.findSoundID (data);
    if (! soundID.has_value())
        return; // no longer the pool's: the page has nothing to update

    // Lets one thread at a time add to the queue. timerCallback, the only reader, takes ids out
    // without this lock.
    const juce::SpinLock::ScopedLockType lock (loadedSoundIdsLock);
    if (! loadedSoundIds.enqueue (*soundID))
        std::cerr << "Sound " << *soundID << " loaded, but the page will not hear of it"
                  << std::endl;
}

// Only keeps the mapping for the next timer callback, as this runs on the converter's thread while
// loading belongs to the message thread. The lock covers no more than the insertion, matching the
// short swap in loadConvertedMappings.
void SamplerAttachment::mappingConverted (juce::File, sampler2::FileBackedMapping mapping)
{
    const std::scoped_lock lock (convertedLock);
    convertedMappings.push_back (std::move (mapping));
}

void SamplerAttachment::timerCallback()
{
    // Gathers all ids waiting in the queue into one page call: sounds 12 and 15 loaded since the
    // last callback arrive as a single argument, the array [12, 15]. With none waiting the page is
    // not called.
    auto ids = choc::value::createEmptyArray();
    int soundID = 0;
    while (loadedSoundIds.try_dequeue (soundID))
        ids.addArrayElement (soundID);
    if (ids.size() > 0)
        connection.eval (events::dataLoaded, {ids});

    loadConvertedMappings();
}

void SamplerAttachment::loadConvertedMappings()
{
    // The list is swapped out under the lock and loaded after it is released, so the converter's
    // thread never waits for a mapping to load.
    std::vector<FileBackedMapping> converted;
    {
        const std::scoped_lock lock (convertedLock);
        std::swap (converted, convertedMappings);
    }

    for (const auto& mapping : converted)
    {
        // Caught for each mapping, so one that fails does not keep those after it from loading,
        // and nothing is thrown out of the timer callback.
        try
        {
            // Made current at once, all voices stopping at the next block.
            sampler.loadFileBackedMapping (FileBackedMappingLoadJob ({}, mapping, true, true));
        }
        catch (const std::exception& e)
        {
            std::cerr << "The converted mapping " << quotedPath (mapping.file)
                      << " was not loaded: " << e.what() << std::endl;
        }
    }
}

std::vector<choc::value::Value>
SamplerAttachment::mappingUpdatedArguments (const std::string& jobName) const
{
    // The page gets one or two arguments: the job's name, then the full path only when the sampler
    // has a file-backed job. The path is the sampler's at the time of this call, not part of the
    // job whose name is passed in.
    std::vector<choc::value::Value> arguments{choc::value::createString (jobName)};
    if (const auto& job = sampler.getCurrentFileBackedJob(); job.has_value())
        arguments.push_back (
            choc::value::createString (job->mapping.file.getFullPathName().toStdString()));
    return arguments;
}

//==============================================================================
// Shared by the page functions

sampler2::MappingState SamplerAttachment::copyCurrentState()
{
    // Returned by value, so callers may keep it in a history or change it, as appendMapping does,
    // without touching what is playing.
    return sampler.mappingManager.getCurrentState();
}

juce::File SamplerAttachment::getCurrentMappingFile() const
{
    const auto& job = sampler.getCurrentFileBackedJob();
    return job.has_value() ? job->mapping.file : juce::File();
}

MappingStateOptions SamplerAttachment::withCurrentFile() const
{
    auto options = withoutFile();
    options.mappingFile = getCurrentMappingFile();
    return options;
}

std::optional<sampler2::FileBackedMapping>
SamplerAttachment::readPageMappingFile (const juce::String& path)
{
    // Fails in two ways the callers rely on. A path with no readable file gives nullopt, which
    // they answer with nothing; a file that is there but cannot be understood throws, so the
    // reason reaches the caller of the page function.
    const auto file = readableFileAt (path, maxMappingFileBytes);
    if (file == juce::File())
        return std::nullopt;

    juce::String whyNot;
    auto mapping = FileBackedMapping::fromFile (file, &whyNot);
    if (! mapping.has_value())
        throw std::runtime_error ("Cannot read the mapping file " + quotedPath (file) + ": " +
                                  whyNot.toStdString());
    return mapping;
}

//==============================================================================
// Mapping editing, history and loading

choc::value::Value SamplerAttachment::resetMapping()
{
    // Both histories are emptied after the reset, so undo cannot lead back to a state from before
    // it.
    sampler.resetMapping();
    undoHistory.clear();
    redoHistory.clear();
    return nothing();
}

choc::value::Value SamplerAttachment::getLastSavedState()
{
    // Answers with the value parsed from the mapping's file, held by the current file-backed job,
    // whereas getActiveMappingState describes the state the mapping manager holds now. Nothing
    // when the current mapping came from no file.
    const auto& job = sampler.getCurrentFileBackedJob();
    if (! job.has_value())
        return nothing();
    return *job->mapping.parsedValue;
}

choc::value::Value SamplerAttachment::getActiveMappingState()
{
    return copyCurrentState().getState (withCurrentFile());
}

choc::value::Value SamplerAttachment::validateAndSetMapping (const Arguments& arguments)
{
    // Argument 0 is the job's name, argument 1 the state. Reading and preparing the state come
    // before anything is changed, so a state that makes either throw leaves the mapping and both
    // histories as they were.
    const auto jobName = PageArguments::getText (arguments, 0);
    const auto stateValue = PageArguments::get (arguments, 1);
    auto state = MappingState::fromState (stateValue, getCurrentMappingFile());
    auto prepared = sampler.mappingManager.loader.prepareState (
        MappingLoadJob (jobName, std::move (state), false, false), false);

    // The current state is saved before the new one is loaded, since afterwards it could no longer
    // be copied. Redo is emptied because its states followed from the mapping this edit replaces.
    undoHistory.push_back (copyCurrentState());
    redoHistory.clear();
    sampler.loadMapping (MappingLoadJob (jobName, prepared, false, false));
    // Answers with the prepared state, not the one sent, so the page can take over whatever the
    // preparation changed. That is why prepared is copied into the load job above and not moved.
    return prepared.getState (withCurrentFile());
}

// The answer tells whether another undo is possible, not whether this one did something. With A
// and B in the history and C current, the first call loads B, puts C in the redo history and
// answers true; the second loads A and answers false.
choc::value::Value SamplerAttachment::undo()
{
    if (undoHistory.empty())
        return choc::value::createBool (false);
    redoHistory.push_back (copyCurrentState());
    // Loaded before pop_back, which destroys the entry that back() refers to.
    sampler.loadMapping (MappingLoadJob ({}, undoHistory.back(), false, false));
    undoHistory.pop_back();
    return choc::value::createBool (! undoHistory.empty());
}

// The mirror of undo: the current state goes to the undo history, and the answer tells whether
// another redo is possible.
choc::value::Value SamplerAttachment::redo()
{
    if (redoHistory.empty())
        return choc::value::createBool (false);
    undoHistory.push_back (copyCurrentState());
    sampler.loadMapping (MappingLoadJob ({}, redoHistory.back(), false, false));
    redoHistory.pop_back();
    return choc::value::createBool (! redoHistory.empty());
}

choc::value::Value SamplerAttachment::getMappingStateForPath (const Arguments& arguments)
{
    const auto mapping = readPageMappingFile (PageArguments::getJuceText (arguments, 0));
    if (! mapping.has_value())
        return nothing();
    // The file is only described, not loaded. The options name no mapping file, as the current one
    // is not where this state comes from.
    return mapping->state->getState (withoutFile());
}

choc::value::Value SamplerAttachment::appendMapping (const Arguments& arguments)
{
    const auto mapping = readPageMappingFile (PageArguments::getJuceText (arguments, 0));
    if (! mapping.has_value())
        return nothing();

    auto state = copyCurrentState();
    // Counted wide: ids past the largest int are left to the preparation, which makes ids unique.
    auto nextID = (juce::int64)state.nextSoundID;
    // Gives the added points new ids from the current mapping's counter, so they cannot clash with
    // those already there. With nextSoundID at 10 and three points in the file, they become 10, 11
    // and 12, and the counter ends at 13.
    const auto appended = sampler2::MappingManager::updateEachSoundPoint (
        *mapping->state,
        [&nextID] (sampler2::SoundPoint point)
        {
            // The counter keeps growing in 64 bits while the id stops at the largest int, so the
            // sum never overflows; points beyond that limit share the same id until the
            // preparation.
            point.soundID = (int)std::min<juce::int64> (nextID, std::numeric_limits<int>::max());
            ++nextID;
            return point;
        });
    state.nextSoundID = (int)std::min<juce::int64> (nextID, std::numeric_limits<int>::max());
    state.layers = state.layers + appended.layers;

    sampler.loadMapping (MappingLoadJob ({}, std::move (state), false, false));
    return nothing();
}

// Used by loadMappingFromPath and the file chooser. Reports std::exception failures on stderr and
// returns an outcome instead of throwing, because the chooser's callback has no caller to catch
// anything. The path is checked again here since the chooser passes its file in unchecked.
SamplerAttachment::LoadOutcome SamplerAttachment::loadFile (const juce::File& file)
{
    try
    {
        const auto readable = readableFileAt (file.getFullPathName(), maxMappingFileBytes);
        if (readable == juce::File())
            return LoadOutcome::nothingLoaded;

        // These files are only queued; the result comes later through mappingConverted and the
        // timer. The histories are emptied already now, while the earlier mapping is still
        // current. JUCE compares the extension without regard to case.
        if (readable.hasFileExtension ("plvx"))
        {
            mappingFileManager.queueConversion (sampleMapConverter, readable);
            undoHistory.clear();
            redoHistory.clear();
            return LoadOutcome::conversionQueued;
        }

        std::optional<FileBackedMapping> mapping;
        {
            // Held for the lookup alone. The mapping is copied out, so loading it below runs
            // without the spin lock.
            const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
            mapping = mappingFileManager.getFileBackedMapping (readable);
        }
        if (! mapping.has_value())
        {
            std::cerr << "No mapping loaded from " << quotedPath (readable) << std::endl;
            return LoadOutcome::nothingLoaded;
        }

        // Loading comes first: if it throws, the recent mappings and both histories stay as they
        // were.
        sampler.loadFileBackedMapping (FileBackedMappingLoadJob ({}, *mapping, true, false));
        recentMappings.addRecentMapping ({mapping->file, *mapping->state->name});
        undoHistory.clear();
        redoHistory.clear();
        return LoadOutcome::mappingLoaded;
    }
    catch (const std::exception& e)
    {
        std::cerr << "No mapping loaded from " << quotedPath (file) << ": " << e.what()
                  << std::endl;
        return LoadOutcome::nothingLoaded;
    }
}

choc::value::Value SamplerAttachment::loadMappingFromPath (const Arguments& arguments)
{
    // What is not there to be read is taken for a missing file, which loads nothing.
    const auto file =
        readableFileAt (PageArguments::getJuceText (arguments, 0), maxMappingFileBytes);
    if (file == juce::File())
        return nothing();

    // A queued conversion counts as success. The exception separates a file that is there but did
    // not load from one that could not be read at all, which was answered with nothing above.
    if (loadFile (file) == LoadOutcome::nothingLoaded)
        throw std::runtime_error ("Cannot read the mapping file " + quotedPath (file));
    return nothing();
}

choc::value::Value SamplerAttachment::chooseMappingFile()
{
    const auto current = getCurrentMappingFile();
    const auto startFolder = current != juce::File()
                                 ? current.getParentDirectory()
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Kept in a member because launchAsync returns at once and the chooser must live until its
    // callback. Opening another replaces the earlier one. The page gets its answer before a file
    // is chosen.
    fileChooser = std::make_unique<juce::FileChooser> ("please choose a file", startFolder,
                                                       "*.sm2,*.plvx", true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                  juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  // A cancelled dialog gives an empty file, which is ignored. The
                                  // outcome of loadFile is not passed on: a failure shows on
                                  // stderr only.
                                  const auto chosen = chooser.getResult();
                                  if (chosen.getFullPathName().isNotEmpty() && chosen.exists())
                                      loadFile (chosen);
                              });
    return nothing();
}

//==============================================================================
// Playing, tuning and streaming settings

choc::value::Value SamplerAttachment::getVelocityCurve()
{
    return sampler.copyVelocityCurve().getState();
}

choc::value::Value SamplerAttachment::setVelocityCurve (const Arguments& arguments)
{
    // A state that is no curve throws here, before the engine, the configuration or the page is
    // touched. The state sent to the page and stored is taken from the parsed curve, and has to be
    // taken before the curve is moved into the sampler.
    auto curve = SegmentCurve::fromState (PageArguments::get (arguments, 0));
    const auto state = curve.getState();
    const auto text = choc::json::toString (state);
    sampler.setVelocityCurve (std::move (curve));
    store (keys::velocityCurve, juce::String::fromUTF8 (text.c_str()));
    connection.eval (events::velocityCurveUpdated, {state});
    return nothing();
}

choc::value::Value SamplerAttachment::setPitchBendRange (const Arguments& arguments)
{
    // The clamped range is what is used and stored: a request for 120 is kept as 96, one for -5 as
    // 0. It is stored even if setMPEConfig finds nothing to change.
    const auto range = std::clamp (
        PageArguments::getInt32 (arguments, 0, fallbacks::pitchBendRange), 0, limits::maxBendRange);
    setMPEConfig (sampler.mpeEnabled, range, sampler.perNotePitchBendRange);
    store (keys::pitchBendRange, range);
    return nothing();
}

choc::value::Value SamplerAttachment::setPerNotePitchBendRange (const Arguments& arguments)
{
    const auto range =
        std::clamp (PageArguments::getInt32 (arguments, 0, fallbacks::perNotePitchBendRange), 0,
                    limits::maxBendRange);
    setMPEConfig (sampler.mpeEnabled, sampler.pitchBendRange, range);
    store (keys::perNotePitchBendRange, range);
    return nothing();
}

choc::value::Value SamplerAttachment::setMPEMode (const Arguments& arguments)
{
    const auto enabled = PageArguments::getBool (arguments, 0, fallbacks::mpeEnabled);
    setMPEConfig (enabled, sampler.pitchBendRange, sampler.perNotePitchBendRange);
    store (keys::mpeEnabled, enabled);
    return nothing();
}

choc::value::Value SamplerAttachment::getTuning()
{
    // A named copy, as scale below may refer into it and is read until the answer is built. The
    // first argument of createObject is the object's class name, so the page gets a "scale" with
    // name and description and a "mapping" with a name.
    const auto current = sampler.tuningManager.getCurrentTuning();
    const auto& scale = current.tuning.getScale();
    return choc::value::createObject (
        "tuning", "scale",
        choc::value::createObject ("scale", "name", scale.name, "description", scale.description),
        "mapping",
        choc::value::createObject ("mapping", "name", current.tuning.getKeyboardMapping().name));
}

choc::value::Value SamplerAttachment::loadTuning (const Arguments& arguments)
{
    // A path that cannot be read leaves the tuning as it is, and the page gets the same empty
    // answer as after a load.
    const auto file = readableFileAt (PageArguments::getJuceText (arguments, 0), maxScalaFileBytes);
    if (file != juce::File())
        sampler.tuningManager.loadTuningFile (file);
    return nothing();
}

choc::value::Value SamplerAttachment::setPreloadSize (const Arguments& arguments)
{
    const auto requested = PageArguments::getInt32 (arguments, 0, fallbacks::preloadSize);
    if (requested <= 0)
        throw std::invalid_argument ("A preload size must be above 0 samples, not " +
                                     std::to_string (requested));
    // The comparison below uses the clamped size: asking for 500 twice gives 1024 both times, and
    // the second call neither stops voices nor reloads sounds.
    const auto size = std::clamp (requested, limits::minPreloadSize, limits::maxPreloadSize);
    if (size == sampler.preloadSize)
        return nothing();

    // The size is set before the reload is requested, so the sounds are loaded again at the new
    // size. The note-state lock is released before that request and covers only the stopping of
    // the voices.
    sampler.preloadSize = size;
    {
        // No player may be stopped while the audio thread renders it.
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        sampler.stopAllVoices (false);
    }
    sampler.requestReloadOfAllSounds();
    return nothing();
}

choc::value::Value SamplerAttachment::setStreamJobSize (const Arguments& arguments)
{
    const auto requested = PageArguments::getInt32 (arguments, 0, fallbacks::streamJobSize);
    if (requested <= 0)
        throw std::invalid_argument ("A stream job size must be above 0 samples, not " +
                                     std::to_string (requested));
    const auto size = std::clamp (requested, limits::minStreamJobSize, limits::maxStreamJobSize);
    if (size == sampler.streamJobSize)
        return nothing();

    // Kept in the sampler and also handed to each existing player's streamer, which would
    // otherwise go on with its old size. Unlike a new preload size, this stops no voice and
    // reloads nothing.
    sampler.streamJobSize = size;
    sampler.forEachPlayer ([size] (sampler2::SoundPointPlayer& player)
                           { player.getStreamer().setStreamJobSize (size); });
    return nothing();
}

choc::value::Value SamplerAttachment::setForceSync (const Arguments& arguments)
{
    const auto shouldForceSync = PageArguments::getBool (arguments, 0, fallbacks::forceSync);
    sampler.setForceSync (shouldForceSync);
    if (! shouldForceSync)
        return nothing(); // the next block starts streaming on the worker again

    // The players switch at the next block; the worker's passes already run no streamer, and
    // once one has ended none runs any more. A worker that has ended runs none either.
    auto& worker = sampler.streamJobWorker;
    // Waits on the calling thread, for at most forceSyncTimeoutMs. A failed wait counts as an
    // error only while the worker's thread still runs. Force sync stays set when this throws.
    if (! worker.waitForPass (forceSyncTimeoutMs) && worker.isThreadRunning())
    {
        std::cerr << "The stream worker did not come to rest within " << forceSyncTimeoutMs
                  << " ms of force sync being set" << std::endl;
        throw std::runtime_error ("The stream worker did not come to rest within " +
                                  std::to_string (forceSyncTimeoutMs) + " ms");
    }
    return nothing();
}

choc::value::Value SamplerAttachment::setAmbienceHoldTime (const Arguments& arguments)
{
    const auto seconds = PageArguments::getFloat (arguments, 0, fallbacks::ambienceHoldTime);
    // Takes effect by the assignment alone, with no voices stopped and no sounds reloaded. The
    // same value is stored for restoreSettings to read at the next start.
    sampler.ambienceHoldTime = seconds;
    store (keys::ambienceHoldTime, (double)seconds);
    return nothing();
}

//==============================================================================
void SamplerAttachment::addBindings()
{
    // The names are the page's side of the contract and must match its calls letter for letter,
    // including the capitals in "sampler_Undo" and the names without the "sampler_" prefix. The
    // functions capture this, so they may run only while the attachment lives.
    const auto bind = [this] (const char* name, palvex::UIConnection::BoundFunction function)
    { connection.bind (name, std::move (function)); };
    const auto maxRepitch = [this] (const Arguments&)
    { return choc::value::createFloat32 (sampler.maxRepitch.load()); };

    bind ("sampler_getVoices",
          [this] (const Arguments&) { return sampler.voiceStateManager.generateVoiceValue(); });
    bind ("sampler_resetMapping", [this] (const Arguments&) { return resetMapping(); });
    bind ("sampler_getLastSavedState", [this] (const Arguments&) { return getLastSavedState(); });
    bind ("sampler_getActiveMappingState",
          [this] (const Arguments&) { return getActiveMappingState(); });
    bind ("validateAndSetMapping",
          [this] (const Arguments& a) { return validateAndSetMapping (a); });
    bind ("sampler_Undo", [this] (const Arguments&) { return undo(); });
    bind ("sampler_Redo", [this] (const Arguments&) { return redo(); });
    // Answers the same question as the return value of redo, without loading anything;
    // "sampler_CanUndo" does so for undo.
    bind ("sampler_CanRedo",
          [this] (const Arguments&) { return choc::value::createBool (! redoHistory.empty()); });
    bind ("sampler_CanUndo",
          [this] (const Arguments&) { return choc::value::createBool (! undoHistory.empty()); });
    bind ("sampler_getMappingStateForPath",
          [this] (const Arguments& a) { return getMappingStateForPath (a); });
    bind ("sampler_appendMapping", [this] (const Arguments& a) { return appendMapping (a); });
    bind ("sampler_getRecentMappings",
          [this] (const Arguments&) { return recentMappings.getRecentMappingsValue(); });
    // withoutResult adapts a function that returns nothing to the bound form, which has to return
    // a value.
    bind ("sampler_clearRecentMappings",
          withoutResult ([this] (const Arguments&) { recentMappings.clearRecentMappings(); }));
    bind ("loadMappingFromPath", [this] (const Arguments& a) { return loadMappingFromPath (a); });
    bind ("loadMapping", [this] (const Arguments&) { return chooseMappingFile(); });

    bind ("sampler_getVelocityCurve", [this] (const Arguments&) { return getVelocityCurve(); });
    bind ("sampler_setVelocityCurve", [this] (const Arguments& a) { return setVelocityCurve (a); });
    bind ("sampler_setPortamentoMode",
          withoutResult (
              [this] (const Arguments& a)
              {
                  // Set in the engine only. Portamento mode, tuning mode, interpolation quality,
                  // preload size, stream job size and force sync are not written to the
                  // configuration here, unlike the bend ranges, the MPE mode, the velocity curve
                  // and the ambience hold time.
                  sampler.portamentoManager.portamentoMode =
                      PageArguments::getInt32 (a, 0, fallbacks::portamentoMode);
              }));
    bind ("sampler_getPortamentoMode", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.portamentoManager.portamentoMode.load()); });
    bind ("sampler_getPitchBendRange", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.pitchBendRange.load()); });
    bind ("sampler_setPitchBendRange",
          [this] (const Arguments& a) { return setPitchBendRange (a); });
    bind ("sampler_getPerNotePitchBendRange", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.perNotePitchBendRange.load()); });
    bind ("sampler_setPerNotePitchBendRange",
          [this] (const Arguments& a) { return setPerNotePitchBendRange (a); });
    bind ("sampler_setMPEMode", [this] (const Arguments& a) { return setMPEMode (a); });
    bind ("sampler_getMPEMode", [this] (const Arguments&)
          { return choc::value::createBool (sampler.mpeEnabled.load()); });
    // Bound twice, as the page has always had it; the view keeps the later one.
    bind ("sampler_getMaxRepitch", maxRepitch);
    bind ("sampler_getMaxRepitch", maxRepitch);
    bind ("sampler_getMTSConnected", [this] (const Arguments&)
          { return choc::value::createBool (sampler.tuningManager.isMtsConnected()); });
    bind ("sampler_getTuningMode", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.tuningManager.getMode()); });
    bind ("sampler_setTuningMode", withoutResult (
                                       [this] (const Arguments& a) {
                                           sampler.tuningManager.setMode (PageArguments::getInt32 (
                                               a, 0, fallbacks::tuningMode));
                                       }));
    bind ("sampler_getTuning", [this] (const Arguments&) { return getTuning(); });
    bind ("sampler_loadTuning", [this] (const Arguments& a) { return loadTuning (a); });
    bind ("sampler_resetTuning",
          withoutResult ([this] (const Arguments&) { sampler.tuningManager.resetTuning(); }));
    bind ("sampler_getPreloadSize", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.preloadSize.load()); });
    bind ("sampler_getStreamJobSize", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.streamJobSize.load()); });
    bind ("sampler_setPreloadSize", [this] (const Arguments& a) { return setPreloadSize (a); });
    bind ("sampler_setStreamJobSize", [this] (const Arguments& a) { return setStreamJobSize (a); });
    bind ("sampler_getForceSync",
          [this] (const Arguments&) { return choc::value::createBool (sampler.forceSync.load()); });
    bind ("sampler_setForceSync", [this] (const Arguments& a) { return setForceSync (a); });
    bind ("sampler_setInterpolationQuality",
          withoutResult (
              [this] (const Arguments& a)
              {
                  sampler.interpolationQuality =
                      PageArguments::getInt32 (a, 0, fallbacks::interpolationQuality);
              }));
    bind ("sampler_getInterpolationQuality", [this] (const Arguments&)
          { return choc::value::createInt32 (sampler.interpolationQuality.load()); });

    // The file cache reads the page's arguments itself. "getVisualizerData" and
    // "freePointFromFileCache" also hand it the mapping manager, while the other three work from
    // the arguments alone.
    bind ("getFileInfo", [this] (const Arguments& a) { return fileCache.getFileInfo (a); });
    bind ("getFileVisualizerData",
          [this] (const Arguments& a) { return fileCache.getFileVisualizerData (a); });
    bind ("getVisualizerData", [this] (const Arguments& a)
          { return fileCache.getVisualizerData (a, sampler.mappingManager); });
    bind ("freePointFromFileCache", [this] (const Arguments& a)
          { return fileCache.freePointFromFileCache (a, sampler.mappingManager); });
    bind ("freeFileFromFileCache",
          [this] (const Arguments& a) { return fileCache.freeFileFromFileCache (a); });

    bind ("sampler_setAmbienceHoldTime",
          [this] (const Arguments& a) { return setAmbienceHoldTime (a); });
    bind ("sampler_getAmbienceHoldTime", [this] (const Arguments&)
          { return choc::value::createFloat32 (sampler.ambienceHoldTime.load()); });
}
