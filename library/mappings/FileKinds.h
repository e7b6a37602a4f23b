#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace mappingFiles
{
/** Whether a regular file (links followed) is at the path: anything else, a pipe or a device,
    could block a read for ever. */
inline bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
}

/** The path's file when the text is an absolute path; the empty file otherwise, which exists
    nowhere. */
inline juce::File fileAt (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace mappingFiles
