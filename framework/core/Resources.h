#pragma once

#include "framework/core/FileBackedPreset.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The state that belongs to the machine and the user rather than to one processor: the data
    folders, the configuration file, the error log, and the presets folder with its favourites.
    Reach it through juce::SharedResourcePointer<Resources>; the last holder to go destroys it,
    which adds its lifetime to "timeOpened" and saves the configuration. */
class Resources
{
  public:
    Resources();
    ~Resources();

    /** The per-user data folder, created when missing. */
    static juce::File getDataFolder();

    /** The machine-wide data folder, created when missing if that is allowed. */
    static juce::File getSystemDataFolder();

    /** The configuration file, built and read on the first call from whichever thread asks
        first. Values may be read, written and saved from any thread; never reset it. */
    std::unique_ptr<juce::PropertiesFile>& getConfigFile();

    /** The per-user presets folder, made again when it went missing. Message thread only. */
    juce::File getPresetsFolder();

    /** The favourites, read from the configuration once; the tree returned shares its data
        with the cached one. Message thread only. */
    juce::ValueTree getFavoritesTree();

    /** Rescans the presets folder into the category map, then rebuilds the list of available
        presets. A file that is not a valid preset is skipped and reported on stderr. With a
        processor, it decides which presets are available; without, all are. Message thread
        only. */
    void reloadPresetsMap (palvex::Processor* processor);

    /** Appends the text as one line to "error-log.txt". Any thread. */
    void logError (const juce::String& text);

    /** Rebuilds the available presets from the category map without reading the folder. */
    void reloadPresetsList();

    /** Category name to its presets, categories by code point, presets by the bytes of their
        names. Only the two reloads change it. */
    const std::map<juce::String, std::vector<FileBackedPreset>>&
    getPresetsByCategory() const noexcept
    {
        return presetsByCategory;
    }

    /** The available presets, category by category in map order. */
    const std::vector<FileBackedPreset>& getAvailablePresets() const noexcept
    {
        return availablePresets;
    }

  private:
    juce::int64 openedAtMs = 0;
    std::unique_ptr<juce::PropertiesFile> configFile;
    std::once_flag configFileCreated;
    juce::File presetsFolder;
    std::map<juce::String, std::vector<FileBackedPreset>> presetsByCategory;
    std::vector<FileBackedPreset> availablePresets;
    std::optional<juce::ValueTree> favoritesTree;
    juce::FileLogger logger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Resources)
};
