/*
 * Loads presets in two halves. The message thread checks a preset, finds its mapping and applies
 * the parameters; a PresetLoadJob then carries curve, tuning and mode to the audio thread, which
 * puts them in place and returns the job through retiredJobs to be freed. The timer drives
 * whatever has to wait: presets that arrived on the audio thread, presets held until the first
 * folder scan ends, a mapping file to load, and a preset whose mapping must be published first.
 * Saving goes the other way, adding the current mapping's name, curve and tuning to the
 * processor's preset.
 */
#include "instrument/PresetManager.h"

#include "framework/core/FileBackedPreset.h"
#include "framework/webui/PageArguments.h"
#include "platform/choc/Json.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace
{
namespace keys
{
constexpr const char* mappingName = "mappingName";
constexpr const char* mappingPath = "mappingPath";
constexpr const char* mappingState = "mappingState";
constexpr const char* velocityCurve = "velocityCurve";
constexpr const char* fileTuning = "fileTuning";
constexpr const char* tuningMode = "tuningMode";
constexpr const char* maxVoices = "maxVoices";
constexpr const char* defaultPresetPath = "defaultPresetPath";
constexpr const char* defaultPresetState = "defaultPresetState";
} // namespace keys

constexpr const char* factoryCategory = "factory";

using PageArguments = palvex::PageArguments;

// An absent member gives empty text: as a path that means no file, as a name it is compared as it
// stands.
std::string textMember (const choc::value::ValueView& data, const char* name)
{
    return data.hasObjectMember (name) ? data[name].castToType (std::string()) : std::string();
}

/** A number truncated, a boolean as 0 or 1, a text holding an integer; anything else 0. */
int readTuningMode (const choc::value::ValueView& data)
{
    if (! data.hasObjectMember (keys::tuningMode))
        return 0;

    const auto value = data[keys::tuningMode];
    if (value.isBool())
        return value.getBool() ? 1 : 0;
    if (value.isInt() || value.isFloat())
    {
        const auto number = value.castToType (0.0);
        // Converting a double outside the range of int is undefined, so such numbers are turned
        // away first: 2.9 gives 2, -1.5 gives -1, and 3e9 or a NaN gives 0.
        if (! std::isfinite (number) || std::abs (number) > 2147483647.0)
            return 0;
        return (int)number;
    }
    if (value.isString())
        return juce::String (value.castToType (std::string())).trim().getIntValue();
    return 0;
}

/** A path from a preset names a file only when it is absolute. */
juce::File fileAtPath (const std::string& path)
{
    const auto text = juce::String::fromUTF8 (path.data(), (int)path.size());
    // JUCE counts a leading ~ as absolute outside Windows and expands it to a home folder, so it
    // is ruled out separately.
    if (text.isEmpty() || ! juce::File::isAbsolutePath (text) || text.startsWithChar ('~'))
        return {};
    return juce::File (text);
}

void reportFailedPreset (const Preset& preset, const char* road, const char* why)
{
    std::cerr << "Could not load the preset \"" << preset.name << "\" (" << road << "): " << why
              << std::endl;
}
} // namespace

//==============================================================================
PresetManager::PresetManager (palvex::UIConnection& uiConnection, palvex::Processor& p,
                              sampler2::Sampler& s, MappingFileManager& manager,
                              MappingFileAttachment& attachment)
    : palvex::UIAttachment (uiConnection), processor (p), sampler (s), mappingFileManager (manager),
      mappingFileAttachment (attachment)
{
    sampler.mappingManager.addListener (this);
    startTimer (timerIntervalMs);
    maxVoicesParameter = processor.getParameter (keys::maxVoices);
    mappingFileManager.addListener (this);
    // Last, once the listeners, the timer and maxVoicesParameter that loading relies on are in
    // place.
    loadDefaultPreset();
}

PresetManager::~PresetManager()
{
    sampler.mappingManager.removeListener (this);
    mappingFileManager.removeListener (this);
    stopTimer();

    // The atomics hold raw pointers, so the jobs still in them, waiting or finished, have to be
    // deleted by hand.
    delete pendingLoadJob.exchange (nullptr);
    freeRetiredJobs();
}

//==============================================================================
void PresetManager::loadPreset (Preset& preset)
{
    // On the message thread a preset that cannot be read throws to the caller. On the audio thread
    // hand swaps the caller's preset for a hollow one, and a refusal is only counted, for the
    // timer to report.
    if (onMessageThread())
    {
        loadOnMessageThread (preset);
        return;
    }

    // The audio thread (a queued preset): nothing is read or loaded here.
    if (! arrivedPresets.hand (preset))
        droppedPresets.fetch_add (1);
}

void PresetManager::loadOnMessageThread (const Preset& preset)
{
    // Checked whole before anything is queued, located, parked or scheduled.
    auto read = readPreset (preset);

    // Before the first scan ends, locateMapping would search an incomplete cache. The second test
    // keeps the order: while older presets wait, a newer one queues behind them and so is still
    // applied last.
    if (! mappingFileManager.firstScanDone.load() || ! waitingPresets.empty())
    {
        waitingPresets.push_back (preset);
        return;
    }

    // Throws when no mapping can be found. As this comes before the resets below, a refused preset
    // leaves an earlier one that is still waiting untouched.
    auto candidate = locateMapping (read.preset.data);

    // The newest request wins over a preset still waiting for its mapping and over a mapping
    // file the timer has not loaded yet.
    pendingPreset.reset();
    pendingMappingFile.reset();

    // A mapping carried in the preset itself comes with an empty candidate.file, so neither the
    // current-file test nor the scheduling at the end applies to it.
    if (candidate.fromData.has_value())
        sampler.loadMapping (sampler2::MappingLoadJob ({}, *candidate.fromData, false, false));

    const auto& current = sampler.getCurrentFileBackedJob();
    const bool isCurrentFile = candidate.file != juce::File() && current.has_value() &&
                               current->mapping.file == candidate.file;
    // The file is not loaded again, so no publication would follow to release a parked preset: it
    // is applied now.
    if (isCurrentFile)
    {
        loadPresetInternal (read);
        return;
    }

    // A preset of the host's saved state is applied at once; its mapping file, if it has one,
    // still follows on the timer.
    if (read.preset.dawState)
    {
        loadPresetInternal (read);
    }
    else
    {
        // Noted before the file is scheduled below, so the publication its loading leads to is
        // sure to change the count.
        pendingPresetSince = mappingStatesPublished.load();
        pendingPreset = std::move (read);
    }

    if (candidate.file != juce::File())
        pendingMappingFile = candidate.file;
}

void PresetManager::loadReportingFailure (const Preset& preset, const char* road)
{
    // For loads the timer starts, which have no caller to take the exception.
    try
    {
        loadOnMessageThread (preset);
    }
    catch (const std::exception& e)
    {
        reportFailedPreset (preset, road, e.what());
    }
}

PresetManager::ReadPreset PresetManager::readPreset (const Preset& preset) const
{
    const auto data = preset.data.getView();
    if (! data.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    ReadPreset read;
    read.preset = preset;

    // A preset is refused whole for a curve it carries that cannot be read, locked or not.
    if (data.hasObjectMember (keys::velocityCurve))
        read.velocityCurve = SegmentCurve::fromState (data[keys::velocityCurve]);

    if (data.hasObjectMember (keys::fileTuning))
        read.tuning = sampler2::SerializableTuning::fromState (data[keys::fileTuning]);

    // Curve and tuning stay as they are when a preset lacks them, but the mode is set by every
    // preset applied: an absent one counts as 0.
    read.tuningMode = readTuningMode (data);
    return read;
}

PresetManager::Candidate PresetManager::locateMapping (const choc::value::ValueView& data)
{
    Candidate candidate;

    const auto name = textMember (data, keys::mappingName);
    const auto path = fileAtPath (textMember (data, keys::mappingPath));
    {
        // Every mapping of the samples folder may carry the same name: of those, the
        // preset's own file is the one it means.
        const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
        // With files A, B and C of the same name and a path to B, A is taken first, B replaces it
        // and sets ownFile, and C is then passed over. If none of them is at the path, the last
        // one stays.
        bool ownFile = false;
        for (const auto& mapping : mappingFileManager.mappings)
            if (*mapping->state->name == name && ! ownFile)
            {
                candidate.file = mapping->file;
                ownFile = path != juce::File() && mapping->file == path;
            }
    }

    // The file may be gone since the scan. The disk is asked only after the lock is released, so
    // that no other thread spins meanwhile. Next in line are the preset's path, then the mapping
    // state it carries.
    if (candidate.file.existsAsFile())
        return candidate;

    candidate.file = path;
    if (candidate.file.existsAsFile())
        return candidate;

    candidate.file = juce::File();
    // Neither a file nor a carried mapping: the preset is refused as a whole.
    if (! data.hasObjectMember (keys::mappingState) || ! data[keys::mappingState].isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    candidate.fromData = sampler2::MappingState::fromState (data[keys::mappingState], {});
    return candidate;
}

void PresetManager::loadPresetInternal (const ReadPreset& read)
{
    if (! read.preset.available)
        return;

    if (maxVoicesParameter != nullptr)
    {
        // Set before the preset's own parameters are loaded, so that a maxVoices value it carries
        // can still replace the configured one.
        const auto configured =
            resources->getConfigFile()->getIntValue (keys::maxVoices, defaultMaxVoices);
        maxVoicesParameter->setValue (maxVoicesParameter->convertTo0to1 ((float)configured));
    }

    // The qualified name calls the base class's version directly, even where the processor
    // overrides it.
    processor.palvex::Processor::loadPreset (read.preset);

    auto job = std::make_unique<PresetLoadJob>();
    // A locked curve leaves both the sampler and the page as they are. Otherwise the page is told
    // now, ahead of the audio thread's swap.
    if (read.velocityCurve.has_value() && ! velocityCurveLocked.load())
    {
        job->velocityCurve = read.velocityCurve;
        connection.eval ("window.ui.velocityCurveUpdated", {read.velocityCurve->getState()});
    }

    // For an unchanged scale job->tuning stays null, which installPendingJob takes as nothing to
    // install.
    if (read.tuning.has_value() &&
        read.tuning->scalaData != sampler.tuningManager.getCurrentTuning().scalaData)
        job->tuning = std::make_unique<sampler2::SerializableTuning> (*read.tuning);

    job->tuningMode = read.tuningMode;
    handToAudioThread (std::move (job));
}

void PresetManager::handToAudioThread (std::unique_ptr<PresetLoadJob> job)
{
    // A job the audio thread has not taken yet is replaced, and freed here.
    std::unique_ptr<PresetLoadJob> replaced (pendingLoadJob.exchange (job.release()));
}

//==============================================================================
void PresetManager::installPendingJob() noexcept
{
    // The finished job needs a slot to go back in; without one it waits for the next block.
    if (pendingLoadJob.load() == nullptr || ! hasFreeRetiredSlot())
        return;

    // From here the job belongs to the audio thread: handToAudioThread can no longer replace and
    // free it.
    auto* job = pendingLoadJob.exchange (nullptr);
    if (job == nullptr)
        return;

    {
        const juce::ScopedLock lock (sampler.getNoteStateLock());

        // While the tuning manager has no room for the tuning it replaces (its timer makes
        // some), the whole job waits for a later block, unless a newer job came meanwhile.
        if (job->tuning != nullptr && ! sampler.tuningManager.installTuning (job->tuning))
        {
            PresetLoadJob* none = nullptr;
            // If a newer job is already there the exchange fails, and this one falls through to
            // the slots unapplied, to be freed.
            if (pendingLoadJob.compare_exchange_strong (none, job))
                return;
        }
        else
        {
            // Swapped rather than assigned: the old curve leaves with the job and is freed on the
            // message thread.
            if (job->velocityCurve.has_value())
                std::swap (sampler.velocityCurve, *job->velocityCurve);
            sampler.tuningManager.setMode (job->tuningMode);
        }
    }

    // The check at the top guarantees an empty slot. A job that found none would have no owner
    // left to free it.
    for (auto& slot : retiredJobs)
    {
        PresetLoadJob* empty = nullptr;
        if (slot.compare_exchange_strong (empty, job))
            return;
    }
}

bool PresetManager::hasFreeRetiredSlot() const noexcept
{
    // Only the audio thread fills the slots, so one found empty stays empty until it does.
    return std::any_of (retiredJobs.begin(), retiredJobs.end(),
                        [] (const auto& slot) { return slot.load() == nullptr; });
}

void PresetManager::freeRetiredJobs()
{
    // The exchange empties the slot as it takes the job, so the audio thread can fill it again at
    // once. Deleting null does nothing.
    for (auto& slot : retiredJobs)
        delete slot.exchange (nullptr);
}

//==============================================================================
void PresetManager::mappingStateUpdate (sampler2::MappingLoadJob&)
{
    // Any publishing thread: the timer applies a preset waiting for its mapping.
    mappingStatesPublished.fetch_add (1);
}

void PresetManager::availableMappingsUpdated()
{
    // The pass's thread. The timer releases the presets that waited for the cache once the
    // first pass has ended, on the message thread.
}

void PresetManager::timerCallback()
{
    // Comes first so that slots are freed even on a tick that ends early because the cache is
    // locked.
    freeRetiredJobs();

    if (const auto dropped = droppedPresets.exchange (0); dropped > 0)
        std::cerr << "Dropped " << dropped
                  << " presets queued for the audio thread: too many came at once" << std::endl;

    // A pass may be merging: this tick does nothing more, and nothing waits.
    std::optional<sampler2::FileBackedMapping> mapping;
    {
        const juce::SpinLock::ScopedTryLockType tryLock (mappingFileManager.cacheLock);
        if (! tryLock.isLocked())
            return;
        mapping = takePendingMapping();
    }
    // Done after the lock is released: juce::SpinLock is not re-entrant, so anything in the load
    // that takes cacheLock would otherwise spin forever.
    if (mapping.has_value())
        mappingFileAttachment.loadMapping ({}, std::move (*mapping));

    if (auto arrived = arrivedPresets.take())
        loadReportingFailure (*arrived, "queued");

    if (! waitingPresets.empty() && mappingFileManager.firstScanDone.load())
    {
        // Moved out before the loop because loadOnMessageThread queues a preset again while
        // waitingPresets is not empty. The clear is needed as a moved-from vector has no specified
        // content.
        auto waiting = std::move (waitingPresets);
        waitingPresets.clear();
        for (const auto& preset : waiting)
            loadReportingFailure (preset, "waited for the samples folder");
    }

    if (pendingPreset.has_value() && mappingStatesPublished.load() != pendingPresetSince)
    {
        // Taken out before it is applied, so a preset that fails is reported once and not tried
        // again on each tick.
        auto read = std::move (*pendingPreset);
        pendingPreset.reset();
        try
        {
            loadPresetInternal (read);
        }
        catch (const std::exception& e)
        {
            reportFailedPreset (read.preset, "its mapping became current", e.what());
        }
    }
}

std::optional<sampler2::FileBackedMapping> PresetManager::takePendingMapping()
{
    // Called with cacheLock held.
    if (! pendingMappingFile.has_value())
        return {};

    const auto file = *pendingMappingFile;
    // Reset before the read, so that a file that cannot be read is tried once only.
    pendingMappingFile.reset();

    try
    {
        auto mapping = mappingFileManager.getFileBackedMapping (file);
        if (! mapping.has_value())
            std::cerr << "Could not read the preset's mapping \""
                      << file.getFullPathName().toStdString() << "\"" << std::endl;
        return mapping;
    }
    catch (const std::exception& e)
    {
        std::cerr << "Could not load the preset's mapping \""
                  << file.getFullPathName().toStdString() << "\": " << e.what() << std::endl;
        return {};
    }
}

//==============================================================================
void PresetManager::loadDefaultPreset()
{
    auto& config = *resources->getConfigFile();

    const auto path = config.getValue (keys::defaultPresetPath);
    // The file comes first. The text under defaultPresetState is used when the path is empty,
    // relative or names no file, and when the file yields no preset or throws.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
    {
        try
        {
            if (auto preset = FileBackedPreset::createFromFile (juce::File (path), nullptr))
            {
                processor.queuePreset (*preset, false);
                return;
            }
        }
        catch (const std::exception& e)
        {
            // Start-up goes on, with the second source if there is one.
            std::cerr << "Could not load the default preset \"" << path.toStdString()
                      << "\": " << e.what() << std::endl;
        }
    }

    const auto text = config.getValue (keys::defaultPresetState);
    if (text.isEmpty())
        return;

    try
    {
        const auto state = choc::json::parse (text.toStdString());
        processor.loadPreset (Preset::fromState (state, false, nullptr));
    }
    catch (const std::exception& e)
    {
        std::cerr << "Could not load the default preset of \"" << keys::defaultPresetState
                  << "\": " << e.what() << std::endl;
    }
}

//==============================================================================
Preset PresetManager::createPreset (const juce::String& name, bool dawState,
                                    const juce::String& description, bool includeMaxVoices)
{
    auto preset = processor.palvex::Processor::createPreset (name, dawState);
    preset.description = description.toStdString();

    // Without its own maxVoices value, a preset has nothing to replace the configured count with
    // when it is loaded.
    if (! includeMaxVoices)
        preset.paramStates.erase (
            std::remove_if (preset.paramStates.begin(), preset.paramStates.end(),
                            [] (const auto& state) { return state.uid == keys::maxVoices; }),
            preset.paramStates.end());

    const auto& current = sampler.getCurrentFileBackedJob();
    // With no mapping from a file current, the preset keeps the processor's data alone: no mapping
    // name, curve or tuning is added.
    if (! current.has_value())
        return preset;

    // addMember works on objects only, and the processor may have left the data empty.
    if (! preset.data.isObject())
        preset.data = choc::value::createObject ("PresetData");

    const auto tuning = sampler.tuningManager.getCurrentTuning();
    preset.data.addMember (keys::mappingName, *current->mapping.state->name);
    // The mapping's content is not added here, so loading depends on finding a file by this name
    // or path, unless the processor's data already holds a mappingState.
    preset.data.addMember (keys::mappingPath,
                           current->mapping.file.getFullPathName().toStdString());
    preset.data.addMember (keys::velocityCurve, sampler.copyVelocityCurve().getState());
    preset.data.addMember (keys::fileTuning, tuning.getState());
    preset.data.addMember (keys::tuningMode, (std::int32_t)sampler.tuningManager.getMode());
    return preset;
}

Preset::Availability PresetManager::isPresetAvailable (Preset& preset)
{
    const auto data = preset.data.getView();
    if (! data.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    const auto name = textMember (data, keys::mappingName);
    juce::File found;
    {
        const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
        // Only the name counts here, not the preset's path or a mapping it carries. Among several
        // of the same name the last one's file decides.
        for (const auto& mapping : mappingFileManager.mappings)
            if (*mapping->state->name == name)
                found = mapping->file;
    }

    if (found != juce::File() && found.exists())
        return {};
    // The answer names what is missing: a preset made with the mapping Piano gives "needs Piano".
    return "needs " + name;
}

//==============================================================================
void PresetManager::addBindings()
{
    connection.bind ("sampler_savePresetJSON", withoutResult ([this] (const auto& arguments)
                                                              { savePresetJSON (arguments); }));
    connection.bind ("sampler_savePreset",
                     withoutResult ([this] (const auto& arguments) { savePreset (arguments); }));
    connection.bind ("sampler_getVelocityCurveLocked", [this] (const choc::value::ValueView&)
                     { return choc::value::Value (velocityCurveLocked.load()); });
    // The lock is read when a preset is applied, so changing it leaves the curve in use alone.
    connection.bind (
        "sampler_setVelocityCurveLocked",
        withoutResult ([this] (const auto& arguments)
                       { velocityCurveLocked = PageArguments::getBool (arguments, 0, false); }));
}

void PresetManager::savePresetJSON (const choc::value::ValueView& arguments)
{
    // Anything but text in the first position files the preset under the factory category.
    const auto category = PageArguments::get (arguments, 0).isString()
                              ? PageArguments::getText (arguments, 0)
                              : std::string (factoryCategory);
    // The preset is saved as the page sent it; the sampler's current mapping, curve and tuning are
    // not added.
    auto preset = Preset::fromState (PageArguments::get (arguments, 1), false, nullptr);
    FileBackedPreset::save (std::move (preset), category);
}

void PresetManager::savePreset (const choc::value::ValueView& arguments)
{
    const auto name = PageArguments::getJuceText (arguments, 0);
    const auto description = PageArguments::getJuceText (arguments, 1);
    const auto category = PageArguments::getText (arguments, 2);
    const bool keepMaxVoices = PageArguments::getBool (arguments, 3, false);

    auto preset = createPreset (name, false, description, keepMaxVoices);
    // Saved before the page is told to reload, so that its list can include the new file. What
    // save returns is queued, since preset itself has been moved from.
    const auto saved = FileBackedPreset::save (std::move (preset), category);
    connection.eval ("window.ui.reloadPresets", {});
    processor.queuePreset (saved, true);
}
