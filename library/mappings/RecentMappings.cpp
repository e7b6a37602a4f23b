/*
 * Edits the list in memory and then writes all of it to the configuration, so the stored text
 * matches the entries after each change. Loading a known path again moves it to the front instead
 * of listing it twice.
 */
#include "library/mappings/RecentMappings.h"

#include "platform/choc/Json.h"

void RecentMappings::addRecentMapping (sampler2::MappingDef entry)
{
    // The same path, exactly: two files differing in letter case are two files here.
    entries.remove_if ([&] (const auto& e) { return e.file == entry.file; });
    // Comes after the search for duplicates, which still reads entry.file; the move may leave
    // entry empty.
    entries.push_front (std::move (entry));
    while (entries.size() > maxEntries)
        entries.pop_back();
    saveRecentMappingsToDisk();
}

void RecentMappings::clearRecentMappings()
{
    entries.clear();
    saveRecentMappingsToDisk();
}

choc::value::Value RecentMappings::getRecentMappingsValue() const
{
    auto list = choc::value::createEmptyArray();
    for (const auto& entry : entries)
        list.addArrayElement (entry.getState (false));
    return list;
}

void RecentMappings::saveRecentMappingsToDisk()
{
    auto& config = *resources->getConfigFile();
    config.setValue (
        "recentMappings",
        juce::String::fromUTF8 (choc::json::toString (getRecentMappingsValue()).c_str()));
    config.save();
}
