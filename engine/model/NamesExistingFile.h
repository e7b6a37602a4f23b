#pragma once

#include <juce_core/juce_core.h>

namespace sampler2
{
/** The file has a path and something is there. An empty juce::File is the working folder to
    juce, which exists: this tells the two apart. */
inline bool namesExistingFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.exists();
}
} // namespace sampler2
