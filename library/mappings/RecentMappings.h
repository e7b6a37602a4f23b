#pragma once

#include "framework/core/Resources.h"
#include "library/mappings/MappingDef.h"

#include <list>

/** The mapping files loaded last, newest first, kept under "recentMappings" in the
    configuration file and saved at every change. Message thread only. */
class RecentMappings
{
  public:
    static constexpr std::size_t maxEntries = 10;

    /** Puts entry first, dropping an older entry of the same path and the oldest beyond ten. */
    void addRecentMapping (sampler2::MappingDef entry);

    void clearRecentMappings();

    /** The array of the entries' "MappingDef" objects without "available", newest first. */
    choc::value::Value getRecentMappingsValue() const;

    void saveRecentMappingsToDisk();

    std::list<sampler2::MappingDef> entries;

  private:
    juce::SharedResourcePointer<Resources> resources;
};
