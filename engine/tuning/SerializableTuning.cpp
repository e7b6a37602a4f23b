/*
 * Turns a name and Scala text into a tuning, and into a preset object holding just those two
 * strings, so that loading parses the text again or, when it is empty, starts from the default
 * tuning.
 */
#include "engine/tuning/SerializableTuning.h"

namespace sampler2
{
SerializableTuning::SerializableTuning() : scaleName ("default")
{
    tuning.setScaleName ("default");
    tuning.setScaleDescription ("12 tone equal temperament");
}

// The parser reads the member scalaData because scalaText has already been moved from; this needs
// scalaData to stay declared before tuning.
SerializableTuning::SerializableTuning (std::string name, std::string scalaText)
    : scaleName (std::move (name)), scalaData (std::move (scalaText)),
      tuning (Tunings::parseSCLData (scalaData), Tunings::KeyboardMapping())
{
    tuning.setScaleName (scaleName);
}

choc::value::Value SerializableTuning::getState() const
{
    return choc::value::createObject ("Tuning", "scalaData", scalaData, "scaleName", scaleName);
}

SerializableTuning SerializableTuning::fromState (const choc::value::ValueView& state)
{
    if (! state.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    auto text = state["scalaData"].castToType (std::string());
    auto name = state["scaleName"].castToType (std::string ("default"));

    if (! text.empty())
        return SerializableTuning (std::move (name), std::move (text));

    SerializableTuning equal;
    equal.tuning.setScaleName (std::move (name));
    return equal;
}
} // namespace sampler2
