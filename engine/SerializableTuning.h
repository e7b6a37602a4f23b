#pragma once

#include "platform/tunings/Tunings.h"

#include <string>

namespace sampler2
{
/** A tuning together with the name and Scala text it was built from, which is all that presets
    keep of it. */
struct SerializableTuning
{
    /** Equal temperament, named "default", with no Scala text. */
    SerializableTuning();

    /** Parses the Scala text on the default keyboard mapping and names the scale after name.
        Throws Tunings::TuningError when the text is not a usable scale (empty text included). */
    SerializableTuning (std::string name, std::string scalaText);

    std::string scaleName;
    std::string scalaData;
    Tunings::Tuning tuning;
};
} // namespace sampler2
