#pragma once

#include <juce_core/juce_core.h>

/** New files and folders in the system's temporary folder that this process alone created:
    the name must not exist yet and is taken atomically, so nothing placed there beforehand
    (a link, say) is written through. Each returns an empty File when it cannot create one. */
namespace fresh_temp_paths
{
/** An empty file, readable and writable by its owner only, named as
    juce::File::createTempFile (suffix) names one. Any thread. */
juce::File createFile (const juce::String& suffix);

/** An empty folder, open to its owner only, named the same way. Any thread. */
juce::File createFolder (const juce::String& suffix);
} // namespace fresh_temp_paths
