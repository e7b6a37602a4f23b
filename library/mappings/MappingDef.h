#pragma once

#include "platform/choc/Value.h"

#include <juce_core/juce_core.h>

#include <string>

namespace sampler2
{
/** A mapping's entry in the page's lists: its file and its name. */
struct MappingDef
{
    juce::File file;
    std::string name;

    /** The object "MappingDef": "path", "name" and, when asked, "available" (something exists
        at the path). */
    choc::value::Value getState (bool includeAvailability) const;
};
} // namespace sampler2
