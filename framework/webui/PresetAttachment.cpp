/*
 * Lets the page list, load, save, delete, favorite and step through presets, and choose the
 * default one. Page paths are turned into files by resolve, and a path it does not accept ends the
 * call without an effect. Loading goes through the processor, which reports back to
 * OnPresetChange, while changes in the presets folder arrive at folderChanged. Both events sent to
 * the page are bare signals, after which it asks for the new state.
 */
#include "framework/webui/PresetAttachment.h"

#include "framework/core/PresetFolder.h"
#include "framework/webui/PageArguments.h"
#include "platform/choc/Json.h"
#include "platform/desktop/DesktopLauncher.h"

#include <iostream>
#include <stdexcept>

namespace palvex
{
namespace
{
namespace events
{
constexpr const char* presetChanged = "window.ui.presetChanged";
constexpr const char* reloadPresets = "window.ui.reloadPresets";
} // namespace events

namespace keys
{
// These names are written into the configuration, so renaming one makes existing entries
// unreadable.
constexpr const char* favorites = "favorites";
constexpr const char* favorite = "favorite";
constexpr const char* path = "path";
constexpr const char* defaultPresetPath = "defaultPresetPath";
constexpr const char* defaultPresetState = "defaultPresetState";
} // namespace keys

using Arguments = choc::value::ValueView;

// The explicit UTF-8 conversion keeps letters beyond ASCII, which juce::String's plain char
// constructor does not expect.
juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}
} // namespace

PresetAttachment::PresetAttachment (UIConnection& uiConnection, Processor& owner)
    : UIAttachment (uiConnection), processor (owner)
{
    watcher.addFolder (resources->getPresetsFolder());
    // Folder changes can be reported from here on, before addListeners has been called.
    watcher.addListener (this);
    // Registered before addListeners, so OnPresetChange has a valid kind to post. The formatter
    // captures nothing, as the event needs no data.
    presetChangedKind = connection.addRealtimeEventKind (
        [] (const RealtimeEvent&) {
            return PageCall{events::presetChanged, {}};
        });
}

PresetAttachment::~PresetAttachment()
{
    // Both sources of callbacks are cut before the kind is removed, so OnPresetChange does not
    // post under a kind that is gone.
    watcher.removeListener (this);
    processor.presetListeners.remove (this);
    connection.removeRealtimeEventKind (presetChangedKind);
}

void PresetAttachment::addListeners() { processor.presetListeners.add (this); }

// The preset itself is ignored: the page learns only that something changed and fetches the state
// with juce_getActivePreset.
void PresetAttachment::OnPresetChange (Preset&)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        connection.eval (events::presetChanged, {});
        return;
    }

    // A preset queued for the audio thread: nothing may allocate there.
    RealtimeEvent event;
    // The kind is all the formatter needs; index and values stay unset.
    event.kind = presetChangedKind;
    connection.evalRealtime (event);
}

void PresetAttachment::folderChanged (juce::File)
{
    const std::scoped_lock lock (mutex);
    try
    {
        resources->reloadPresetsMap (&processor);
    }
    catch (const std::exception& e)
    {
        // The watcher's callback has no caller to take the error; the old list stays.
        std::cerr << "Cannot rescan the presets folder: " << e.what() << std::endl;
    }
    // The files changed whether or not the rescan worked: the page asks again.
    connection.eval (events::reloadPresets, {});
}

void PresetAttachment::addBindings()
{
    // Gives an empty value until a preset has been loaded.
    connection.bind ("juce_getActivePreset",
                     [this] (const Arguments&) -> choc::value::Value
                     {
                         if (const auto& last = processor.getLastLoadedPreset())
                             return last->getUIState();
                         return {};
                     });

    connection.bind ("juce_getAvailablePresets",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         // A true argument forces a rescan of the folder. Otherwise the known list
                         // is used, and only an empty one is filled below, so ordinary requests do
                         // not touch the disk.
                         if (PageArguments::getBool (args, 0, false))
                             resources->reloadPresetsMap (&processor);
                         if (resources->getPresetsByCategory().empty())
                             resources->reloadPresetsMap (nullptr);
                         return getPresetList();
                     });

    connection.bind ("juce_createPreset",
                     withoutResult ([this] (const Arguments& args) { createPreset (args); }));

    // Captures the current settings under a name made from today's date and returns them to the
    // page. Nothing is saved to the presets folder or loaded here.
    connection.bind ("juce_getCurrentSettingsAsPreset",
                     [this] (const Arguments&) -> choc::value::Value
                     {
                         return processor
                             .createPreset (getSnapshotName (juce::Time::getCurrentTime()), true)
                             .getUIState();
                     });

    // Despite the name, the argument must be an object and not text; loadPresetObject throws for
    // anything else.
    connection.bind ("juce_loadPresetFromString", withoutResult ([this] (const Arguments& args)
                                                                 { loadPresetObject (args[0]); }));

    connection.bind ("juce_deletePreset",
                     withoutResult ([this] (const Arguments& args) { deletePreset (args); }));

    connection.bind ("juce_favoritePreset",
                     withoutResult ([this] (const Arguments& args) { favoritePreset (args); }));

    connection.bind ("juce_loadPreset",
                     withoutResult ([this] (const Arguments& args) { loadPresetFile (args); }));

    connection.bind ("juce_nextPreset",
                     withoutResult ([this] (const Arguments&) { stepPreset (true); }));

    connection.bind ("juce_prevPreset",
                     withoutResult ([this] (const Arguments&) { stepPreset (false); }));

    connection.bind (
        "juce_revealPresetsFolder",
        withoutResult (
            [this] (const Arguments&)
            { quorlin_platform::DesktopLauncher::revealFile (resources->getPresetsFolder()); }));

    connection.bind ("juce_hasPresetBeenUpdated",
                     [] (const Arguments&) -> choc::value::Value { return false; });

    connection.bind ("juce_setDefaultPreset",
                     withoutResult ([this] (const Arguments& args) { setDefaultPreset (args); }));

    connection.bind ("juce_clearDefaultPreset",
                     withoutResult ([this] (const Arguments&) { clearDefaultPreset(); }));

    connection.bind ("juce_getDefaultPreset",
                     [this] (const Arguments&) -> choc::value::Value
                     { return getDefaultPreset().toStdString(); });

    connection.bind ("juce_revealPreset",
                     withoutResult (
                         [this] (const Arguments& args)
                         {
                             if (const auto file = resolve (args))
                                 quorlin_platform::DesktopLauncher::revealFile (*file);
                         }));
}

// Builds one object with a member per category, each an array of preset states in the order the
// resources keep them. With no presets the object has no members.
choc::value::Value PresetAttachment::getPresetList()
{
    auto list = choc::value::createObject ("Presets");
    for (const auto& [category, presets] : resources->getPresetsByCategory())
    {
        auto states = choc::value::createEmptyArray();
        for (const auto& preset : presets)
            states.addArrayElement (preset.getUIState());
        list.addMember (category.toStdString(), states);
    }
    return list;
}

// Common entry for the bindings that take a preset path from the page. An empty result means there
// is no file to work on; whether the file exists or holds a preset is for the caller to check.
std::optional<juce::File> PresetAttachment::resolve (const Arguments& arguments)
{
    return PresetFolder::resolvePagePath (resources->getPresetsFolder(),
                                          PageArguments::getJuceText (arguments, 0));
}

// Arguments are name, description and category. The order matters: if saving throws, the page is
// not told to reload and nothing is queued.
void PresetAttachment::createPreset (const Arguments& args)
{
    const auto name = PageArguments::getJuceText (args, 0);
    const auto description = PageArguments::getText (args, 1);
    const auto category = PageArguments::getText (args, 2);

    auto preset = processor.createPreset (name, false);
    preset.description = description;
    // The preset is moved from here, so only saved, which also knows its file, may be used
    // afterwards.
    const auto saved = FileBackedPreset::save (std::move (preset), category);

    // Tells the page directly instead of waiting for the folder watcher to notice the new file.
    connection.eval (events::reloadPresets, {});
    processor.queuePreset (saved, true);
}

void PresetAttachment::loadPresetObject (const Arguments& state)
{
    // Preset::fromState makes an empty preset of anything else, and loading it would clear
    // every connection of the matrix.
    if (! state.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    auto preset = Preset::fromState (state, false, nullptr);
    // A state that does not give an available preset is dropped silently, and the current settings
    // stay.
    if (preset.available)
        processor.loadPreset (std::move (preset));
}

void PresetAttachment::deletePreset (const Arguments& args)
{
    const auto file = resolve (args);
    // Only a preset file: never a folder, the presets folder itself included.
    if (! file.has_value() || ! file->existsAsFile() ||
        ! file->hasFileExtension (PresetFolder::fileExtension))
        return;

    // The outcome is kept rather than acted on at once, so that the list is rebuilt from what is
    // really on disk even when deleting failed. Only then does the error go out.
    const auto deleted = file->deleteFile();
    resources->reloadPresetsMap (nullptr);
    if (! deleted)
        throw std::runtime_error ("Cannot delete the preset file \"" +
                                  file->getFullPathName().toStdString() + "\"");
}

void PresetAttachment::favoritePreset (const Arguments& args)
{
    const auto file = resolve (args);
    // Only a file that can be read as a preset gets past here, for adding and for removing alike.
    if (! file.has_value() || ! FileBackedPreset::createFromFile (*file, nullptr).has_value())
        return;

    const auto shouldBeFavorite = PageArguments::getBool (args, 1, true);
    // Stored relative to the presets folder, so a favorite still matches if the whole folder
    // moves. A file Soft in the subfolder Keys is kept as the path from Keys down.
    const auto relativePath = file->getRelativePathFrom (resources->getPresetsFolder());

    // A ValueTree is a handle to shared data, so the copy made here edits the same tree it was
    // copied from.
    auto favorites = resources->getFavoritesTree();
    if (shouldBeFavorite)
    {
        juce::ValueTree favorite (keys::favorite);
        favorite.setProperty (keys::path, relativePath, nullptr);
        favorites.appendChild (favorite, nullptr);
    }
    else
    {
        for (int i = 0; i < favorites.getNumChildren(); ++i)
        {
            // Letter case counts, as the platform compares paths.
            if (favorites.getChild (i).getProperty (keys::path).toString() == relativePath)
            {
                favorites.removeChild (i, nullptr);
                break;
            }
        }
    }

    // The whole tree is written back as one XML value, replacing the earlier entry.
    if (const auto xml = favorites.createXml())
        resources->getConfigFile()->setValue (keys::favorites, xml.get());
}

void PresetAttachment::loadPresetFile (const Arguments& args)
{
    const auto file = resolve (args);
    if (! file.has_value())
        return;

    // A file that does not read as a preset is ignored without an error.
    if (const auto preset = FileBackedPreset::createFromFile (*file, &processor))
        processor.queuePreset (*preset, false);
}

// Moves through the available presets in list order and goes round at both ends. With A, B, C and
// C loaded last, forwards gives A; with A loaded last, backwards gives C.
void PresetAttachment::stepPreset (bool forwards)
{
    if (resources->getAvailablePresets().empty())
        resources->reloadPresetsList();

    const auto& presets = resources->getAvailablePresets();
    // Still empty after the reload means there is nothing to step to, and front() or back() on an
    // empty list would be undefined.
    if (presets.empty())
        return;

    const auto& last = processor.getLastLoadedPreset();
    // Used as it stands when nothing has been loaded yet: the first preset when going forwards,
    // the last when going backwards.
    const auto* target = forwards ? &presets.front() : &presets.back();
    if (last.has_value())
    {
        // Files compare as the platform compares paths (case-sensitive here).
        const auto found = std::find_if (presets.begin(), presets.end(),
                                         [&] (const auto& p) { return p.file == last->file; });
        // The last preset need not be in the list, for example after its file was deleted.
        // Stepping then restarts at the first entry in either direction.
        if (found == presets.end())
            target = &presets.front();
        else if (forwards)
            target = std::next (found) != presets.end() ? &*std::next (found) : &presets.front();
        else
            target = found != presets.begin() ? &*std::prev (found) : &presets.back();
    }

    // queuePreset keeps a copy; the list may be rebuilt by the load.
    const auto chosen = *target;
    processor.queuePreset (chosen, false);
}

// Keeps both the path and the full state. The state is a snapshot, so later edits to the file do
// not change what is stored here.
void PresetAttachment::setDefaultPreset (const Arguments& args)
{
    const auto file = resolve (args);
    if (! file.has_value())
        return;

    // Read before anything is written, so an unreadable file leaves the previous default in place.
    const auto preset = FileBackedPreset::createFromFile (*file, &processor);
    if (! preset.has_value())
        return;

    auto& config = resources->getConfigFile();
    config->setValue (keys::defaultPresetPath, file->getFullPathName());
    config->setValue (keys::defaultPresetState,
                      fromUTF8 (choc::json::toString (preset->getUIState())));
    saveConfiguration();
}

// Path and state belong together, so both are removed before saving.
void PresetAttachment::clearDefaultPreset()
{
    auto& config = resources->getConfigFile();
    config->removeValue (keys::defaultPresetPath);
    config->removeValue (keys::defaultPresetState);
    saveConfiguration();
}

// Called after the values were changed in memory, so on failure they stay changed for this run and
// only the file is behind.
void PresetAttachment::saveConfiguration()
{
    // Said rather than lost: the page would take the default as kept.
    auto& config = resources->getConfigFile();
    if (! config->save())
        throw std::runtime_error ("Cannot save the configuration file \"" +
                                  config->getFile().getFullPathName().toStdString() + "\"");
}

juce::String PresetAttachment::getDefaultPreset()
{
    const auto path = resources->getConfigFile()->getValue (keys::defaultPresetPath, {});
    // A missing entry reads as an empty path and stops here. The check has to come before the
    // juce::File is made, since its constructor expects an absolute path.
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    // A default whose file is gone is reported as none, but its stored entries are left alone.
    if (! file.exists())
        return {};
    // Relative to the presets folder, unlike the stored absolute path.
    return file.getRelativePathFrom (resources->getPresetsFolder());
}

juce::String PresetAttachment::getSnapshotName (const juce::Time& day)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // getMonth counts from 0, which fits the array: day 5 with month 2 starts as "5-Mar-" and the
    // year follows. The day has no leading zero, and the month goes through the active
    // translation.
    return juce::String (day.getDayOfMonth()) + "-" + juce::translate (months[day.getMonth()]) +
           "-" + juce::String (day.getYear());
}
} // namespace palvex
