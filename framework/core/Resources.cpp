/*
 * Keeps the folders, settings, log, presets and favourites that processors share. The constructor
 * opens the log in the data folder and notes the time; the destructor adds the elapsed time to the
 * stored total and saves. The configuration and the favourites are loaded on first use and then
 * cached. Presets flow one way: a folder scan fills the category map, and the list of available
 * presets is copied from that map.
 */
#include "framework/core/Resources.h"

#include "framework/core/PresetFolder.h"
#include "platform/folders/PlatformFolders.h"

#include <algorithm>
#include <iostream>

namespace
{
namespace names
{
constexpr const char* company = "palvex";
constexpr const char* product = "quorlin piano lite";
constexpr const char* configFile = "config";
constexpr const char* errorLog = "error-log.txt";
constexpr const char* logWelcome = "======= log started ========";
constexpr const char* timeOpenedKey = "timeOpened";
constexpr const char* favoritesKey = "favorites";
constexpr const char* presetsFolder = "Presets";
} // namespace names

// FileLogger trims an older log to about this size, 131072 bytes, when it opens it; the log may
// grow beyond that while running.
constexpr juce::int64 maxInitialLogBytes = 128 * 1024;
constexpr int configSaveDelayMs = 3000;

// Without the per-user folder every setting is lost, so say so, but only once per folder:
// the folder is looked up on every call.
void reportUncreatableDataFolder (const juce::File& folder, const juce::String& why)
{
    // The function-local statics are shared by every caller in the process, and getDataFolder may
    // run on several threads, hence the lock.
    static std::mutex mutex;
    static juce::String lastReported;

    const std::scoped_lock lock (mutex);
    if (lastReported == folder.getFullPathName())
        return;

    lastReported = folder.getFullPathName();
    std::cerr << "Cannot create the data folder \"" << folder.getFullPathName() << "\": " << why
              << "; settings will not be saved." << std::endl;
}
} // namespace

Resources::Resources()
    : logger (getDataFolder().getChildFile (names::errorLog), names::logWelcome, maxInitialLogBytes)
{
    // Wall-clock time, not a monotonic counter, which is why the destructor has to allow for a
    // clock that moved.
    openedAtMs = juce::Time::currentTimeMillis();
}

Resources::~Resources()
{
    // A clock set back while we ran must not take time off the total.
    const auto elapsedMs = std::max<juce::int64> (0, juce::Time::currentTimeMillis() - openedAtMs);

    // If nothing asked for the configuration before, this call creates it. With 60000 ms stored
    // and 5000 ms elapsed, 65000 is written.
    auto& config = getConfigFile();
    const auto storedMs = config->getValue (names::timeOpenedKey, "0").getLargeIntValue();
    config->setValue (names::timeOpenedKey, juce::var (storedMs + elapsedMs));
    config->save();
}

juce::File Resources::getDataFolder()
{
    // The folder is checked on each call, so one deleted while running is made again. The path is
    // returned even when creation fails.
    const auto folder =
        quorlin_platform::PlatformFolders::getUserDataFolder (names::company, names::product);
    if (! folder.isDirectory())
        if (const auto result = folder.createDirectory(); result.failed())
            reportUncreatableDataFolder (folder, result.getErrorMessage());

    return folder;
}

juce::File Resources::getSystemDataFolder()
{
    const auto folder =
        quorlin_platform::PlatformFolders::getSystemDataFolder (names::company, names::product);
    // Usually not writable by the user; the samples folder can be chosen elsewhere.
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

// Returns the owning pointer by reference. call_once runs the lambda a single time and makes other
// callers wait for it, so nobody sees a half-built file; after a reset it would not run again and
// callers would get null.
std::unique_ptr<juce::PropertiesFile>& Resources::getConfigFile()
{
    // The message thread and the mapping reader may both ask first.
    std::call_once (configFileCreated,
                    [this]
                    {
                        juce::PropertiesFile::Options options;
                        // A change starts a 3000 ms timer, so a burst of changes leads to one
                        // write instead of many.
                        options.millisecondsBeforeSaving = configSaveDelayMs;
                        options.storageFormat = juce::PropertiesFile::storeAsXML;
                        options.ignoreCaseOfKeyNames = false;

                        // The path is given outright, so PropertiesFile does not work one out from
                        // the application and folder names in the options.
                        const auto file = getDataFolder().getChildFile (names::configFile);
                        if (! file.existsAsFile())
                            file.create();

                        configFile = std::make_unique<juce::PropertiesFile> (file, options);
                    });
    return configFile;
}

juce::File Resources::getPresetsFolder()
{
    // A default-constructed File is no directory either, so the first call takes this branch too.
    if (! presetsFolder.isDirectory())
    {
        presetsFolder = getDataFolder().getChildFile (names::presetsFolder);
        presetsFolder.createDirectory();
    }
    return presetsFolder;
}

juce::ValueTree Resources::getFavoritesTree()
{
    // The configuration is parsed once; later edits of that stored value do not reach the cached
    // tree, and nothing in this class writes the tree back.
    if (! favoritesTree)
    {
        // A stored value that is not XML gives no favourites; the next change replaces it.
        auto xml = juce::parseXML (getConfigFile()->getValue (names::favoritesKey));
        favoritesTree = juce::ValueTree::fromXml (
            xml != nullptr ? *xml : juce::XmlElement (names::favoritesKey));
    }
    return *favoritesTree;
}

void Resources::reloadPresetsMap (palvex::Processor* processor)
{
    // Built aside and moved in at the end, so an exception that escapes the scan leaves the
    // previous map and list as they were.
    std::map<juce::String, std::vector<FileBackedPreset>> rescanned;
    for (const auto& [category, files] : PresetFolder::findPresetFiles (getPresetsFolder()))
    {
        std::vector<FileBackedPreset> presets;
        for (const auto& file : files)
        {
            // One broken file must not hide every other preset.
            try
            {
                // A file can be turned down in two ways: an empty result is skipped silently, an
                // exception is reported below.
                if (auto preset = FileBackedPreset::createFromFile (file, processor))
                    presets.push_back (std::move (*preset));
            }
            catch (const std::exception& e)
            {
                std::cerr << "Skipping the preset file \"" << file.getFullPathName()
                          << "\": " << e.what() << std::endl;
            }
        }

        // std::string compares bytes as unsigned values: upper case before lower case.
        std::stable_sort (presets.begin(), presets.end(),
                          [] (const auto& a, const auto& b)
                          { return a.preset.name < b.preset.name; });
        // Presets with equal names keep the order of the scan. A category whose files were all
        // skipped stays in the map with an empty list.
        rescanned[category] = std::move (presets);
    }

    // This destroys the old presets, so pointers and references to single presets must not be kept
    // across a reload. The list is rebuilt after it because it copies from the map.
    presetsByCategory = std::move (rescanned);
    reloadPresetsList();
}

// FileLogger takes its own lock for each message, so no further locking is needed here.
void Resources::logError (const juce::String& text) { logger.logMessage (text); }

void Resources::reloadPresetsList()
{
    // Holds copies: a change to a preset's availability in the map shows here only after the next
    // rebuild.
    std::vector<FileBackedPreset> available;
    for (const auto& [category, presets] : presetsByCategory)
        for (const auto& preset : presets)
            if (preset.preset.available)
                available.push_back (preset);

    availablePresets = std::move (available);
}
