#pragma once

#include "engine/model/MappingState.h"

#include <optional>

namespace sampler2
{
/** A mapping with the file it came from, the file's whole parsed JSON and its modification
    time. A plain value: copies share the two boxes. */
struct FileBackedMapping
{
    /** Reads the file's modification time. */
    FileBackedMapping (juce::File file, MappingState state, choc::value::Value parsedValue);

    juce::File file;
    immer::box<MappingState> state;
    immer::box<choc::value::Value> parsedValue;
    juce::int64 modificationTime = 0; // ms since the epoch; 0 when the file's status is unknown

    /** Empty when the file cannot be read, holds no text (or starts with a zero byte), or is not
        valid JSON. The reason goes into whyNot when it is given ("no such file", "not valid
        JSON: ..." and so on, to follow the file's path), and otherwise, for JSON that does not
        parse, to stderr. A structural fault in the mapping throws choc::value::Error: callers
        that must not throw catch it. */
    static std::optional<FileBackedMapping> fromFile (const juce::File& file,
                                                      juce::String* whyNot = nullptr);
};
} // namespace sampler2
