/*
 * Builds a tuning from its defaults or from Scala text and keeps the scale's name in step with
 * scaleName.
 */
#include "engine/SerializableTuning.h"

namespace sampler2
{
SerializableTuning::SerializableTuning() : scaleName ("default")
{
    tuning.setScaleName ("default");
    tuning.setScaleDescription ("12 tone equal temperament");
}

// Members initialise in declaration order, so scalaData is filled before it is parsed.
SerializableTuning::SerializableTuning (std::string name, std::string scalaText)
    : scaleName (std::move (name)), scalaData (std::move (scalaText)),
      tuning (Tunings::parseSCLData (scalaData), Tunings::KeyboardMapping())
{
    tuning.setScaleName (scaleName);
}
} // namespace sampler2
