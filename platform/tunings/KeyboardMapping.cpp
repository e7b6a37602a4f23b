/*
 * Derives the default reference frequency, nine semitones below 440 Hz.
 */
#include "platform/tunings/KeyboardMapping.h"

#include <cmath>

namespace Tunings
{
KeyboardMapping::KeyboardMapping()
    : name ("default"), referenceFrequency (440.0 * std::exp2 ((60 - 69) / 12.0))
{
}
} // namespace Tunings
