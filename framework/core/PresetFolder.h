#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

/** The rules of the presets folder: one sub-folder per category, its presets in files ending
    ".pvpreset", and the favourites that name them by relative path. */
struct PresetFolder
{
    static constexpr const char* fileExtension = ".pvpreset";

    /** A category folder's name without its extension: "Bass.old" is the category "Bass". */
    static juce::String getCategoryName (const juce::File& categoryFolder);

    /** Whether a file of a category folder is listed: its name ends in the extension, in any
        letter case, and it is not a temporary file that a save left behind. */
    static bool isPresetFileName (const juce::String& fileName);

    /** The preset files of every category, by category name. Sub-folders are visited in
        case-blind path order and a later one replaces an earlier one of the same category;
        files directly in the presets folder and deeper down belong to none. Only regular
        files (or links to them) with a preset file name are listed. */
    static std::map<juce::String, std::vector<juce::File>>
    findPresetFiles (const juce::File& presetsFolder);

    /** The file a preset named name is saved to in category. Throws std::invalid_argument
        unless category and name each make one path component below the presets folder: no
        separator, and a category neither empty, "." nor "..", since a preset saved there
        could never be listed. */
    static juce::File getSaveFile (const juce::File& presetsFolder, const std::string& category,
                                   const std::string& name);

    /** Whether an entry of the favourites tree names file by its path relative to the
        presets folder. Paths compare as the platform compares them (case-sensitive here). */
    static bool isFavorite (const juce::ValueTree& favorites, const juce::File& presetsFolder,
                            const juce::File& file);

    /** The existing file or folder that a path from outside (the page, a plugin state) names
        relative to the presets folder, as it is named there (".." and "." taken out, a link
        kept as the link), below presetsFolder as that is spelled; "" names the presets folder
        itself. Nothing for a path that is absolute, starts with "~", names nothing, or leads
        out of the presets folder through ".." or through a link. */
    static std::optional<juce::File> resolvePagePath (const juce::File& presetsFolder,
                                                      const juce::String& relativePath);
};
