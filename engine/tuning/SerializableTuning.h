#pragma once

#include "platform/choc/Value.h"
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

    /** The "Tuning" object presets keep: {"scalaData": text, "scaleName": name}. */
    choc::value::Value getState() const;

    /** Reads a "Tuning" object leniently: a missing or non-string "scalaData" is empty and
        gives equal temperament (its scale named after "scaleName"); a missing or non-string
        "scaleName" is "default". Throws choc::value::Error when state is not an object, and
        Tunings::TuningError when the Scala text does not parse. */
    static SerializableTuning fromState (const choc::value::ValueView& state);

    std::string scaleName;
    std::string scalaData;
    Tunings::Tuning tuning;
};
} // namespace sampler2
