#pragma once

#include <juce_core/juce_core.h>

namespace mappingFiles
{
/** The path's file when the text is an absolute path; the empty file otherwise, which exists
    nowhere. */
inline juce::File fileAt (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace mappingFiles
