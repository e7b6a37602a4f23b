#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace sampler2
{
/** The file's last modification time in milliseconds since the epoch, to the millisecond
    (juce::File rounds to whole seconds here); nothing when its status cannot be read. */
std::optional<juce::int64> getModificationTimeMs (const juce::File& file);
} // namespace sampler2
