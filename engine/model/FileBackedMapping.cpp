#include "engine/model/FileBackedMapping.h"

#include "engine/model/FileModificationTime.h"
#include "platform/choc/Json.h"

#include <iostream>

namespace sampler2
{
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
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return fail ("cannot be read: " + stream.getStatus().getErrorMessage());

    // The text ends at the first zero byte, as juce::InputStream::readString reads it.
    const auto text = stream.readString();
    if (text.isEmpty())
        return fail ("the mapping file is empty");

    choc::value::Value parsed;
    try
    {
        parsed = choc::json::parse (text.toStdString());
    }
    catch (const choc::json::ParseError& error)
    {
        if (whyNot == nullptr)
            std::cerr << "Cannot read mapping '" << file.getFullPathName() << "': " << error.what()
                      << std::endl;
        return fail (juce::String ("not valid JSON: ") + error.what());
    }

    auto mapping = MappingState::fromState (parsed, file);
    return FileBackedMapping (file, std::move (mapping), std::move (parsed));
}
} // namespace sampler2
