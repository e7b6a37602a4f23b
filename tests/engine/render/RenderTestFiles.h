#pragma once

#include "engine/model/MappingState.h"
#include "platform/choc/Json.h"

#include "tests/engine/loading/LoadingTestSupport.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestMappingFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

// Real files for render tests: generated sounds, mapping files written by the engine's own
// writer, and standard MIDI files written by JUCE.
namespace render_test
{
using namespace sampler2;

constexpr double rate = 44100.0;

using testing_support::writeSine; // (file, hz, seconds)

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

using testing_support::writeMapping;

/** A track of timed messages; the times are ticks. */
inline juce::MidiMessageSequence track (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence sequence;
    for (const auto& m : messages)
        sequence.addEvent (m);
    sequence.updateMatchedPairs();
    return sequence;
}

/** The message at a time: ticks in a track for a MIDI file, seconds in a sequence to render. */
inline juce::MidiMessage at (double time, juce::MidiMessage message)
{
    message.setTimeStamp (time);
    return message;
}

inline juce::MidiMessage noteOn (int note)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8)100);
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

/** A reader of a rendered or written WAV file; null if it cannot be read. */
inline std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (file.createInputStream().release(), true));
}

using testing_support::strengthAt; // (audio, numSamples, hz, sampleRate)
} // namespace render_test
