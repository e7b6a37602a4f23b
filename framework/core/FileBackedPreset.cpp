#include "framework/core/FileBackedPreset.h"

#include "framework/core/PresetFolder.h"
#include "framework/core/Resources.h"
#include "platform/choc/Json.h"

#include <stdexcept>

std::optional<FileBackedPreset> FileBackedPreset::createFromFile (const juce::File& file,
                                                                  palvex::Processor* processor)
{
    const auto text = file.loadFileAsString();
    if (text.isEmpty())
        return std::nullopt;

    const auto state = choc::json::parse (text.toStdString());
    return FileBackedPreset{Preset::fromState (state, false, processor), file};
}

FileBackedPreset FileBackedPreset::save (Preset preset, const std::string& category)
{
    juce::SharedResourcePointer<Resources> resources;
    const auto file =
        PresetFolder::getSaveFile (resources->getPresetsFolder(), category, preset.name);

    const auto folder = file.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        throw std::runtime_error ("Cannot create the preset folder \"" +
                                  folder.getFullPathName().toStdString() +
                                  "\": " + made.getErrorMessage().toStdString());

    const auto json = choc::json::toString (preset.getState());
    const auto text = juce::String::fromUTF8 (json.data(), static_cast<int> (json.size()));
    if (! file.replaceWithText (text, false, false, "\r\n"))
        throw std::runtime_error ("Cannot write the preset file \"" +
                                  file.getFullPathName().toStdString() + "\"");

    FileBackedPreset saved{std::move (preset), file};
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
