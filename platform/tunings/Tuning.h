#pragma once

#include "platform/tunings/KeyboardMapping.h"
#include "platform/tunings/Scale.h"

#include <array>

namespace Tunings
{
/** A scale laid on the keyboard, with the pitch of every note from -256 to 255 worked out
    beforehand so that reading one is a table look-up. */
class Tuning
{
  public:
    static constexpr int lowestNote = -256;
    static constexpr int numNotes = 512;

    /** Twelve-tone equal temperament on the default mapping. */
    Tuning();

    /** Throws TuningError when the scale has no degrees or the reference frequency is not a
        positive number. */
    Tuning (Scale scale, KeyboardMapping mapping);

    const Scale& getScale() const noexcept { return scale; }
    const KeyboardMapping& getKeyboardMapping() const noexcept { return mapping; }

    // Names change nothing in the tables.
    void setScaleName (std::string newName) { scale.name = std::move (newName); }
    void setScaleDescription (std::string text) { scale.description = std::move (text); }

    /** Octaves above MIDI note 0 of equal temperament (8.1758 Hz), so that 12 x the value
        minus the note is the note's distance from equal temperament in semitones. Notes outside
        the table read its end entries. */
    double getLogFrequency (int note) const noexcept;

    /** The note's frequency in hertz; notes outside the table read its end entries. */
    double getFrequency (int note) const noexcept;

    /** Semitones by which the note lies above its equal-tempered pitch; notes outside the
        table give the deviation of the nearest end note. */
    double getSemitonesFromEqual (int note) const noexcept;

    /** Entry i belongs to note i + lowestNote. */
    const std::array<double, numNotes>& getLogFrequencyTable() const noexcept
    {
        return logFrequencies;
    }

  private:
    Scale scale;
    KeyboardMapping mapping;
    std::array<double, numNotes> logFrequencies{};

    static int tableIndex (int note) noexcept;
};
} // namespace Tunings
