/*
 * Computes the pitch of each table note once, in the constructor, and answers queries from that
 * table. An entry is the note's distance in cents from the reference note, turned into octaves and
 * added to the reference frequency's own height above note 0. The getters clamp the note into the
 * table before converting.
 */
#include "platform/tunings/Tuning.h"

#include "platform/tunings/TuningError.h"

#include <algorithm>
#include <cmath>

namespace Tunings
{
namespace
{
// MIDI note 0 in equal temperament with A above middle C at 440 Hz.
const double noteZeroHz = 440.0 * std::exp2 (-69.0 / 12.0);

long long floorDivide (long long value, long long divisor)
{
    const auto quotient = value / divisor;
    // Division truncates toward zero, so -1 / 12 gives 0 and is lowered to -1. The divisor must be
    // positive.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

double centsAboveRoot (const Scale& scale, long long degreesAboveRoot)
{
    const long long numDegrees = scale.getNumDegrees();
    const auto periods = floorDivide (degreesAboveRoot, numDegrees);
    // With twelve equal degrees, -1 becomes period -1 and degree 11: -1200 + 1100 = -100 cents.
    const auto degree = degreesAboveRoot - periods * numDegrees;
    const double withinPeriod = degree == 0 ? 0.0 : scale.tones[(size_t)degree - 1].cents;
    return (double)periods * scale.getPeriodCents() + withinPeriod;
}
} // namespace

Tuning::Tuning() : Tuning (Scale(), KeyboardMapping()) {}

Tuning::Tuning (Scale s, KeyboardMapping m) : scale (std::move (s)), mapping (std::move (m))
{
    // Must come before the table is filled, since centsAboveRoot divides by the number of degrees.
    if (scale.getNumDegrees() == 0)
        throw TuningError ("A scale without notes gives no tuning");
    // Written as a negation so that NaN is refused too.
    if (! (mapping.referenceFrequency > 0.0) || ! std::isfinite (mapping.referenceFrequency))
        throw TuningError ("The keyboard mapping's reference frequency must be above 0 Hz");

    // Worked in the log domain so that steep scales far from the middle cannot overflow.
    const auto referenceCents =
        centsAboveRoot (scale, (long long)mapping.referenceNote - mapping.middleNote);
    const auto referenceOctaves = std::log2 (mapping.referenceFrequency / noteZeroHz);

    for (int i = 0; i < numNotes; ++i)
    {
        const auto cents = centsAboveRoot (scale, (long long)(i + lowestNote) - mapping.middleNote);
        logFrequencies[(size_t)i] = referenceOctaves + (cents - referenceCents) / 1200.0;
    }
}

int Tuning::tableIndex (int note) noexcept
{
    return std::clamp (note, lowestNote, lowestNote + numNotes - 1) - lowestNote;
}

double Tuning::getLogFrequency (int note) const noexcept
{
    return logFrequencies[(size_t)tableIndex (note)];
}

double Tuning::getFrequency (int note) const noexcept
{
    return noteZeroHz * std::exp2 (getLogFrequency (note));
}

double Tuning::getSemitonesFromEqual (int note) const noexcept
{
    const auto index = tableIndex (note);
    // Subtracts the clamped note: asking for 300 compares entry 255 with note 255.
    return 12.0 * logFrequencies[(size_t)index] - (index + lowestNote);
}
} // namespace Tunings
