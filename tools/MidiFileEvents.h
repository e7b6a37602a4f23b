#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorlin
{
/** Reads standard MIDI files for rendering. */
class MidiFileEvents
{
  public:
    /** Every event of a format 0 or 1 file, its tracks merged in time order (at equal times,
        earlier tracks first), time stamps in seconds by the file's tempo map. Throws
        sampler2::RenderError naming the file when it is missing, unreadable, not a standard
        MIDI file, of format 2, or has no time division. */
    static juce::MidiMessageSequence read (const juce::File& file);
};
} // namespace quorlin
