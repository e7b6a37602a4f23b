/*
 * Turns a MIDI file into one sequence timed in seconds, throwing RenderError at the first check
 * that fails.
 */
#include "tools/MidiFileEvents.h"

#include "engine/render/RenderError.h"

namespace quorlin
{
juce::MidiMessageSequence MidiFileEvents::read (const juce::File& file)
{
    using sampler2::RenderError;
    const auto stream = RenderError::openInput (file, "a MIDI file");
    juce::MidiFile midiFile;
    int format = 0;
    if (! midiFile.readFrom (*stream, true, &format))
        throw RenderError (file, "not a standard MIDI file, or a damaged one");
    if (format != 0 && format != 1)
        throw RenderError (file, "a format " + juce::String (format) +
                                     " MIDI file: only formats 0 and 1 can be rendered");
    // Ticks have no length in seconds without a division, so this check comes before the
    // conversion.
    if (midiFile.getTimeFormat() == 0)
        throw RenderError (file, "the MIDI file's time division is 0 ticks per quarter note");

    // Takes the tempo changes of every track, as a format 1 file keeps them in its first.
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence merged;
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        merged.addSequence (*midiFile.getTrack (track), 0.0);
    // addSequence copies events without their links from note-on to note-off, so the pairs are
    // matched again on the merged sequence.
    merged.updateMatchedPairs();
    return merged;
}
} // namespace quorlin
