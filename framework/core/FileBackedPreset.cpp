/*
 * Loads, saves and describes presets that are paired with their files. Loading goes from file text
 * through JSON to a Preset; saving goes back the same way and ends with a rescan. The presets
 * folder and the favourites come from one Resources object, which juce::SharedResourcePointer
 * shares across the process.
 */
#include "framework/core/FileBackedPreset.h"

#include "framework/core/PresetFolder.h"
#include "framework/core/RegularFile.h"
#include "framework/core/Resources.h"
#include "platform/choc/Json.h"

#include <stdexcept>

std::optional<FileBackedPreset> FileBackedPreset::createFromFile (const juce::File& file,
                                                                  palvex::Processor* processor)
{
    const auto text = RegularFile::readText (file);
    // Checked before parsing, so an empty file gives nothing instead of a parse error, while
    // malformed JSON still throws to the caller.
    if (! text.has_value() || text->isEmpty())
        return std::nullopt;

    const auto state = choc::json::parse (text->toStdString());
    return FileBackedPreset{Preset::fromState (state, false, processor), file};
}

FileBackedPreset FileBackedPreset::save (Preset preset, const std::string& category)
{
    juce::SharedResourcePointer<Resources> resources;
    const auto file =
        PresetFolder::getSaveFile (resources->getPresetsFolder(), category, preset.name);

    const auto folder = file.getParentDirectory();
    // createDirectory also succeeds when the folder already exists, so only a real failure throws,
    // before any file is written.
    if (const auto made = folder.createDirectory(); made.failed())
        throw std::runtime_error ("Cannot create the preset folder \"" +
                                  folder.getFullPathName().toStdString() +
                                  "\": " + made.getErrorMessage().toStdString());

    // The single-line JSON holds no raw line break: the writer escapes them.
    RegularFile::replace (file, choc::json::toString (preset.getState()));

    FileBackedPreset saved{std::move (preset), file};
    // The rescan comes after the write, so that it can find the new file.
    resources->reloadPresetsMap (nullptr);
    return saved;
}

juce::String FileBackedPreset::getPresetRelativePath() const
{
    juce::SharedResourcePointer<Resources> resources;
    return file.getRelativePathFrom (resources->getPresetsFolder());
}

choc::value::Value FileBackedPreset::getUIState() const
{
    juce::SharedResourcePointer<Resources> resources;
    auto state = preset.getUIState();
    state.addMember ("path", getPresetRelativePath().toStdString());
    state.addMember ("favorite", PresetFolder::isFavorite (resources->getFavoritesTree(),
                                                           resources->getPresetsFolder(), file));
    return state;
}
