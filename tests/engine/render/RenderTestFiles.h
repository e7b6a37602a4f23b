#pragma once

#include "engine/MappingState.h"
#include "platform/choc/Json.h"

#include "tests/engine/loading/LoadingTestSupport.h"
#include "tests/support/TestAudioFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <stdexcept>
#include <vector>

// Real files for render tests: generated sounds, mapping files written by the engine's own
// writer, and standard MIDI files written by JUCE.
namespace render_test
{
using namespace sampler2;

constexpr double rate = 44100.0;

/** A mono 16-bit sine of the given length. */
inline juce::File writeSine (const juce::File& file, double hz, double seconds = 1.0)
{
    testing_support::AudioFileSpec spec;
    spec.numFrames = (int)(seconds * rate);
    spec.sample = testing_support::sine (hz, rate, 0.5f);
    return testing_support::writeAudioFile (file, spec);
}

using loading_test::pointFor; // (sound file, soundID, MIDI note)

/** One note-on layer whose one note group holds the points. */
inline MappingState mappingOf (const std::vector<SoundPoint>& points)
{
    LayerNoteGroup group;
    for (const auto& point : points)
        group.soundPoints = group.soundPoints.push_back (point);
    Layer layer ("layer", "#000000");
    layer.noteGroups = layer.noteGroups.push_back (group);
    return MappingState (immer::flex_vector<Layer>{}.push_back (layer), "test");
}

/** The mapping's JSON, its sounds named relative to the file. */
inline juce::File writeMapping (const juce::File& file, const MappingState& mapping)
{
    file.getParentDirectory().createDirectory();
    file.create(); // relative paths are written only beside an existing file
    MappingStateOptions options;
    options.mappingFile = file;
    if (! file.replaceWithText (choc::json::toString (mapping.getState (options))))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}

/** A track of timed messages; the times are ticks. */
inline juce::MidiMessageSequence track (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence sequence;
    for (const auto& m : messages)
        sequence.addEvent (m);
    sequence.updateMatchedPairs();
    return sequence;
}

inline juce::MidiMessage at (double tick, juce::MidiMessage message)
{
    message.setTimeStamp (tick);
    return message;
}

inline juce::File writeMidi (const juce::File& file,
                             const std::vector<juce::MidiMessageSequence>& tracks,
                             int ticksPerQuarter = 480, int format = 1)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    for (const auto& t : tracks)
        midi.addTrack (t);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! midi.writeTo (out, format))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}
} // namespace render_test
