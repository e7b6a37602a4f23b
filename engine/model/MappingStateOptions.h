#pragma once

#include <juce_core/juce_core.h>

/** What MappingState::getState writes beyond the mapping itself. */
struct MappingStateOptions
{
    /** Each sound point's "loaded", "sourceSampleRate" and "sourceChannels", and the
        mapping's "mappingPath" when mappingFile exists. */
    bool includeRuntimeInfo = false;

    /** When it names an existing file, each sound gets "sourceFileRelative" from its folder. */
    juce::File mappingFile;

    /** Each sound gets "sourceFileAbsolute". */
    bool includeAbsolutePaths = false;

    /** Writes "sourceFileRelative" against mappingFile even when that file does not exist yet,
        for a mapping about to be written there. */
    bool relativeToMappingFileEvenIfMissing = false;
};
