/*
 * Loads a mapping file whole, parses its text as JSON and builds the mapping state from it, giving
 * an empty result for unreadable content.
 */
#include "library/mappings/MappingFileReading.h"

#include "library/mappings/FileKinds.h"
#include "platform/choc/Json.h"

#include <algorithm>
#include <iostream>

namespace mappingFiles
{
std::optional<sampler2::FileBackedMapping> read (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! isRegularFile (file) || ! file.loadFileAsData (data))
        return std::nullopt;

    const auto* begin = static_cast<const char*> (data.getData());
    // Without a zero byte this is the end of the data; the bytes {}, zero, x give the two
    // characters {}.
    const auto* end = std::find (begin, begin + data.getSize(), '\0');
    if (begin == end)
        return std::nullopt;

    choc::value::Value parsed;
    try
    {
        parsed = choc::json::parse (std::string_view (begin, (size_t)(end - begin)));
    }
    catch (const choc::json::ParseError& error)
    {
        std::cerr << "Cannot read mapping '" << file.getFullPathName() << "': " << error.what()
                  << std::endl;
        return std::nullopt;
    }

    // Outside the try block, so its errors reach the caller, and before parsed is moved away
    // below.
    auto state = sampler2::MappingState::fromState (parsed, file);
    return sampler2::FileBackedMapping (file, std::move (state), std::move (parsed));
}
} // namespace mappingFiles
