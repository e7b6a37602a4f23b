#include "framework/core/PresetFolder.h"

#include "framework/core/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace
{
// Sub-folders copied from a Mac must scan in the order they had there.
bool caseBlindPathOrder (const juce::File& a, const juce::File& b)
{
    const auto blind = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
    return blind != 0 ? blind < 0 : a.getFullPathName() < b.getFullPathName();
}

// juce::File::replaceWithText, which saves used before, left ".NAME_temp<hex>.pvpreset" behind
// when it failed or the program died.
bool isLeftOverJuceTemporary (const juce::String& fileName)
{
    const auto stem = fileName.dropLastCharacters ((int)std::strlen (PresetFolder::fileExtension));
    const auto marker = stem.lastIndexOf ("_temp");
    if (! stem.startsWith (".") || marker < 1)
        return false;
    const auto digits = stem.substring (marker + 5);
    return digits.isNotEmpty() && digits.length() <= 8 &&
           digits.containsOnly ("0123456789abcdefABCDEF");
}

bool isOnePathComponent (const std::string& text)
{
    return text.find ('/') == std::string::npos && text.find ('\0') == std::string::npos;
}
} // namespace

juce::String PresetFolder::getCategoryName (const juce::File& categoryFolder)
{
    return categoryFolder.getFileNameWithoutExtension();
}

std::map<juce::String, std::vector<juce::File>>
PresetFolder::findPresetFiles (const juce::File& presetsFolder)
{
    auto categoryFolders = presetsFolder.findChildFiles (juce::File::findDirectories, false);
    std::sort (categoryFolders.begin(), categoryFolders.end(), caseBlindPathOrder);

    std::map<juce::String, std::vector<juce::File>> filesByCategory;
    for (const auto& folder : categoryFolders)
    {
        std::vector<juce::File> files;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            if (isPresetFileName (file.getFileName()) && RegularFile::isRegularFile (file))
                files.push_back (file);

        filesByCategory[getCategoryName (folder)] = std::move (files);
    }
    return filesByCategory;
}

bool PresetFolder::isPresetFileName (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (fileExtension) &&
           ! RegularFile::isTemporaryName (fileName) && ! isLeftOverJuceTemporary (fileName);
}

juce::File PresetFolder::getSaveFile (const juce::File& presetsFolder, const std::string& category,
                                      const std::string& name)
{
    if (category.empty() || category == "." || category == ".." || ! isOnePathComponent (category))
        throw std::invalid_argument ("Invalid preset category \"" + category + "\"");

    if (! isOnePathComponent (name))
        throw std::invalid_argument ("Invalid preset name \"" + name + "\"");

    // Not getChildFile: it reads a leading "~" as someone's home folder.
    const auto separator = juce::File::getSeparatorString();
    return juce::File (presetsFolder.getFullPathName() + separator +
                       juce::String::fromUTF8 (category.data(), (int)category.size()) + separator +
                       juce::String::fromUTF8 (name.data(), (int)name.size()) + fileExtension);
}

bool PresetFolder::isFavorite (const juce::ValueTree& favorites, const juce::File& presetsFolder,
                               const juce::File& file)
{
    for (const auto& favorite : favorites)
        if (presetsFolder.getChildFile (favorite.getProperty ("path").toString()) == file)
            return true;

    return false;
}

std::optional<juce::File> PresetFolder::resolvePagePath (const juce::File& presetsFolder,
                                                         const juce::String& relativePath)
{
    namespace fs = std::filesystem;

    // getChildFile would take these as paths of their own, outside the presets folder.
    if (relativePath.startsWithChar ('/') || relativePath.startsWithChar ('~'))
        return std::nullopt;

    // The path as named, which is what the list shows and removing takes away (a link, not
    // what it leads to)...
    const auto named = fs::path (relativePath.toStdString()).lexically_normal();
    if (! named.empty() && *named.begin() == "..")
        return std::nullopt;

    // ...and what it leads to once every link is followed, which must be inside as well.
    std::error_code error;
    const auto folder =
        fs::canonical (fs::path (presetsFolder.getFullPathName().toStdString()), error);
    if (error)
        return std::nullopt;

    const auto target = fs::canonical (folder / named, error);
    if (error)
        return std::nullopt;

    const auto inside = target.lexically_relative (folder);
    if (inside.empty() || *inside.begin() == "..")
        return std::nullopt;

    const auto text = named.string();
    if (text.empty() || text == ".")
        return presetsFolder;

    // Not getChildFile, which reads a leading "~" as someone's home folder.
    auto path = juce::String::fromUTF8 (text.c_str());
    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return juce::File (presetsFolder.getFullPathName() + juce::File::getSeparatorString() + path);
}
