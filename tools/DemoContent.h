#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorlin
{
/** A tiny demo made on the spot: generated piano-like tones, a mapping that plays them and a
    short MIDI phrase, so a machine without samples (or without a display) can hear the engine
    through the offline renderer. The same every time. */
class DemoContent
{
  public:
    struct Files
    {
        juce::File mapping, midi;
    };

    static constexpr double sampleRate = 44100.0;
    static constexpr double toneSeconds = 4.0;

    /** The keys that have a tone of their own; the others are repitched from the nearest. */
    static const std::vector<int>& getSampledKeys();

    /** Writes "samples/key-NN.wav" (16-bit mono), "demo.sm2" and "demo.mid" into the folder,
        making it when missing and replacing earlier files. Throws sampler2::RenderError
        naming a file that cannot be written. */
    static Files write (const juce::File& folder);

    /** One key's tone: slightly inharmonic partials of two detuned strings, each decaying
        faster the higher it lies, after a short hammer noise. */
    static juce::AudioBuffer<float> makeTone (int midiNote);

    /** The phrase: a few bars of chords and melody with the sustain pedal, tempo map included,
        as a format 1 file. */
    static juce::MidiFile makePhrase();
};
} // namespace quorlin
