/*
 * Turns a mapping file on disk into a value through a fixed chain of checks: kind of file, bytes,
 * text, JSON, then structure. A step that fails before the structure ends the load with a reason
 * and an empty result. A structural fault passes through as the exception MappingState::fromState
 * throws. The parsed JSON is kept beside the state built from it, so both come from one read of
 * the file.
 */
#include "engine/model/FileBackedMapping.h"

#include "engine/model/FileModificationTime.h"
#include "framework/core/RegularFile.h"
#include "platform/choc/Json.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace sampler2
{
// The modification time is read from the member file, since the parameter has been moved from by
// then, so file must stay declared before modificationTime.
FileBackedMapping::FileBackedMapping (juce::File mappingFile, MappingState mappingState,
                                      choc::value::Value parsed)
    : file (std::move (mappingFile)), state (std::move (mappingState)),
      parsedValue (std::move (parsed)), modificationTime (getModificationTimeMs (file).value_or (0))
{
}

std::optional<FileBackedMapping> FileBackedMapping::fromFile (const juce::File& file,
                                                              juce::String* whyNot)
{
    const auto fail = [whyNot] (const juce::String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;
        return std::nullopt;
    };

    if (file.isDirectory())
        return fail ("is a folder, not a mapping file");
    if (! file.existsAsFile())
        return fail ("no such file");
    if (! RegularFile::isRegularFile (file))
        return fail ("is not a regular file");
    // Read whole: a pass over a samples folder reads thousands of these.
    const auto bytes = RegularFile::readBytes (file);
    // The reason is built from errno, so a call placed between the failed read and this use could
    // replace it.
    if (! bytes)
        return fail ("cannot be read: " + juce::String (std::strerror (errno)));

    // The text ends at the first zero byte.
    const auto* begin = static_cast<const char*> (bytes->getData());
    // Bytes holding {} then a zero and more text parse as {} alone. A file of no bytes and one
    // starting with a zero both leave begin equal to end.
    const auto* end = std::find (begin, begin + bytes->getSize(), '\0');
    if (begin == end)
        return fail ("the mapping file is empty");

    choc::value::Value parsed;
    try
    {
        parsed = choc::json::parse (std::string_view (begin, (size_t)(end - begin)));
    }
    catch (const choc::json::ParseError& error)
    {
        if (whyNot == nullptr)
            std::cerr << "Cannot read mapping '" << file.getFullPathName() << "': " << error.what()
                      << std::endl;
        return fail (juce::String ("not valid JSON: ") + error.what());
    }

    // The state is built from parsed before the next line moves parsed away, so these two steps
    // cannot swap.
    auto mapping = MappingState::fromState (parsed, file);
    return FileBackedMapping (file, std::move (mapping), std::move (parsed));
}
} // namespace sampler2
