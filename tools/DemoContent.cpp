/*
 * Builds a small playable set of files from nothing but arithmetic: synthesised tones, a mapping
 * that refers to them, and a MIDI phrase. DemoContent::write drives it: for each sampled key it
 * makes a tone, saves it as a WAV file and records a matching sound point, then wraps the points
 * in one layer and writes the mapping and the phrase. The noise is seeded by the key and nothing
 * depends on the clock, so repeated runs compute the same audio. Failures to write surface as
 * RenderError, and files already written by then stay in the folder.
 */
#include "tools/DemoContent.h"

#include "engine/model/MappingState.h"
#include "engine/render/RenderError.h"
#include "platform/choc/Json.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace quorlin
{
namespace
{
using sampler2::RenderError;

constexpr int ticksPerQuarter = 480;
constexpr float peakLevel = 0.3f; // room for a pedalled chord and a melody note

// Equal temperament around A at 440 Hz: key 60 gives 440 * 2^(-9/12), about 261.6 Hz. Dividing by
// 12.0 rather than 12 keeps the fraction; integer division would collapse the keys into octaves.
double frequencyOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // A FileOutputStream opens an existing file at its end, so without this the new audio would be
    // appended to the old.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw RenderError (file, "cannot be written: " + stream->getStatus().getErrorMessage());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), DemoContent::sampleRate, (unsigned int)audio.getNumChannels(), 16, {}, 0));
    // When no writer can be made, the stream still belongs to the unique_ptr, which closes it as
    // the exception leaves. That is why ownership is given up only after this check.
    if (writer == nullptr)
        throw RenderError (file, "cannot be written as a WAV file");
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw RenderError (file, "cannot be written: the write failed");
}

// Describes a freshly made tone to the mapping without reading the WAV file back. The tone must be
// the same buffer that was written, since the end positions, peak and RMS come from it.
sampler2::SoundPoint pointFor (const juce::File& sound, const juce::AudioBuffer<float>& tone,
                               int midiNote, int soundID)
{
    sampler2::SoundInfo info;
    info.sourceFile = sound;
    info.sourceEndSample = info.playbackEndSample = info.loopEndSample = tone.getNumSamples();
    // The pitch is the key's nominal frequency, not a measurement. The stretched first partial in
    // makeTone lies only about a quarter of a cent above it.
    info.detectedPitchHz = (float)frequencyOf (midiNote);
    info.maxSample = tone.getMagnitude (0, tone.getNumSamples());
    info.rms = tone.getRMSLevel (0, 0, tone.getNumSamples());

    sampler2::SoundPoint point;
    point.soundInfo = info;
    point.pointMidiNote = midiNote;
    point.pointVelocity = 0.8f;
    point.soundID = soundID;
    return point;
}

void writeMapping (const juce::File& file, const sampler2::MappingState& mapping)
{
    // Sounds are written relative to the mapping only beside a file that exists.
    if (! file.create())
        throw RenderError (file, "cannot be written");
    MappingStateOptions options;
    options.mappingFile = file;
    if (! file.replaceWithText (choc::json::toString (mapping.getState (options), true)))
        throw RenderError (file, "cannot be written");
}

// Times are in quarter notes from the start of the phrase: beat is where the note begins and beats
// is how long it lasts.
struct PhraseNote
{
    double beat, beats;
    int note, velocity;
};

// C, F, G and C again under a melody that climbs and settles.
const std::vector<PhraseNote> phraseNotes{
    {0, 4, 48, 70},     {0, 4, 55, 62}, {0, 4, 60, 60}, {4, 2, 53, 66}, {4, 2, 57, 60},
    {4, 2, 60, 58},     {6, 2, 55, 66}, {6, 2, 59, 60}, {6, 2, 62, 58}, {8, 4, 48, 72},
    {8, 4, 55, 64},     {8, 4, 60, 62}, {0, 1, 64, 88}, {1, 1, 67, 84}, {2, 1.5, 72, 96},
    {3.5, 0.5, 71, 78}, {4, 1, 69, 86}, {5, 1, 72, 90}, {6, 1, 67, 82}, {7, 1, 74, 92},
    {8, 4, 72, 100},    {8, 4, 76, 90},
};

// Pedal down just after each chord starts, up just before the next.
const std::vector<std::pair<double, double>> pedalSpans{
    {0.1, 3.9}, {4.1, 5.9}, {6.1, 7.9}, {8.1, 11.8}};
} // namespace

const std::vector<int>& DemoContent::getSampledKeys()
{
    static const std::vector<int> keys{48, 55, 60, 67, 72, 79};
    return keys;
}

juce::AudioBuffer<float> DemoContent::makeTone (int midiNote)
{
    const auto numSamples = (int)(toneSeconds * sampleRate);
    juce::AudioBuffer<float> tone (1, numSamples);
    tone.clear();
    auto* out = tone.getWritePointer (0);

    const auto f0 = frequencyOf (midiNote);
    // Scales the decay with the square root of pitch: 1 at key 60, about 1.41 an octave higher and
    // 0.71 an octave lower, so high keys die away sooner.
    const auto brightness = std::sqrt (f0 / frequencyOf (60));
    constexpr double inharmonicity = 0.0003;
    constexpr double detune = 0.0004; // about 0.7 cents between the two strings
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    for (int k = 1; k <= 16; ++k)
    {
        // Stiffness stretches the partials upwards: the 16th lies about 3.8 percent above 16 * f0.
        const auto fk = k * f0 * std::sqrt (1.0 + inharmonicity * k * k);
        // Stops at 17640 Hz, short of the 22050 Hz where partials would fold back as false tones.
        // Frequencies rise with k, so the first one over the limit ends the loop. The 16th partial
        // of key 79, the highest sampled, is near 13 kHz.
        if (fk > 0.4 * sampleRate)
            break;
        const auto amplitude = std::exp (-0.18 * (k - 1)) / k;
        const auto decay = (0.6 + 0.3 * k) * brightness;
        const auto phase = 0.37 * k;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            // Two decays are added, a fast one for the strike and a slow one for the ring. For the
            // first partial of key 60, where decay is 0.9, the fast part falls from 0.75 to about
            // 0.08 after one second while the slow part falls from 0.25 to 0.17 and takes over.
            const auto envelope =
                0.75 * std::exp (-t * decay * 2.5) + 0.25 * std::exp (-t * decay * 0.4);
            // The two sines drift in and out of step, which makes a slow beat: 0.0008 * fk, or
            // about 0.21 Hz for the first partial of key 60.
            const auto strings = std::sin (twoPi * fk * (1.0 + detune) * t + phase) +
                                 std::sin (twoPi * fk * (1.0 - detune) * t + phase);
            out[i] += (float)(amplitude * envelope * strings);
        }
    }

    // The hammer: a short burst of smoothed noise, the same for every render.
    juce::Random noise (midiNote);
    float smoothed = 0.0f;
    for (int i = 0; i < numSamples / 10; ++i)
    {
        // A one-pole low-pass: each step moves a fifth of the way towards a new random value
        // between -1 and 1, which dulls the noise.
        smoothed += 0.2f * (noise.nextFloat() * 2.0f - 1.0f - smoothed);
        out[i] += 0.15f * smoothed * (float)std::exp (-i / (0.006 * sampleRate));
    }

    // A soft start against a click, and a fade at the end of the recording.
    const auto attack = (int)(0.002 * sampleRate);
    tone.applyGainRamp (0, attack, 0.0f, 1.0f);
    const auto fade = (int)(0.05 * sampleRate);
    tone.applyGainRamp (numSamples - fade, fade, 1.0f, 0.0f);

    // Scaling comes last, after the ramps have changed the levels, so the finished tone peaks at
    // peakLevel whatever its key.
    tone.applyGain (peakLevel / tone.getMagnitude (0, numSamples));
    return tone;
}

juce::MidiFile DemoContent::makePhrase()
{
    const auto ticks = [] (double beat) { return beat * ticksPerQuarter; };
    const auto at = [] (double tick, juce::MidiMessage m)
    {
        m.setTimeStamp (tick);
        return m;
    };

    juce::MidiMessageSequence conductor;
    conductor.addEvent (at (0, juce::MidiMessage::tempoMetaEvent (600000))); // 100 bpm
    conductor.addEvent (at (0, juce::MidiMessage::timeSignatureMetaEvent (4, 4)));
    // Beat 8 is tick 3840, the start of the third 4/4 bar, where the last chord enters.
    conductor.addEvent (at (ticks (8), juce::MidiMessage::tempoMetaEvent (714286))); // 84 bpm

    juce::MidiMessageSequence piano;
    piano.addEvent (at (0, juce::MidiMessage::textMetaEvent (3, "piano")));
    for (const auto& n : phraseNotes)
    {
        piano.addEvent (
            at (ticks (n.beat), juce::MidiMessage::noteOn (1, n.note, (juce::uint8)n.velocity)));
        // Ending one tick early keeps a repeated key in order: key 60 is released at tick 1919 and
        // struck again at 1920. On the same tick, the release could cut off the new note.
        piano.addEvent (at (ticks (n.beat + n.beats) - 1, juce::MidiMessage::noteOff (1, n.note)));
    }
    for (const auto& [down, up] : pedalSpans)
    {
        // Controller 64 is the sustain pedal. The first span runs from tick 48 to 1872, so the
        // melody note released at tick 479 rings on until the pedal lifts.
        piano.addEvent (at (ticks (down), juce::MidiMessage::controllerEvent (1, 64, 127)));
        piano.addEvent (at (ticks (up), juce::MidiMessage::controllerEvent (1, 64, 0)));
    }
    piano.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    // In a format 1 file the tempo map belongs in the first track, so the conductor goes in before
    // the piano.
    midi.addTrack (conductor);
    midi.addTrack (piano);
    return midi;
}

DemoContent::Files DemoContent::write (const juce::File& folder)
{
    const auto samples = folder.getChildFile ("samples");
    if (! samples.createDirectory())
        throw RenderError (samples, "cannot be made as a folder");

    sampler2::LayerNoteGroup group;
    int soundID = 0;
    for (const auto key : getSampledKeys())
    {
        const auto tone = makeTone (key);
        const auto file = samples.getChildFile ("key-" + juce::String (key) + ".wav");
        writeWav (file, tone);
        // The push_back here returns a new container, so its result has to be assigned. IDs start
        // at 1, giving key 48 the ID 1 and key 79 the ID 6.
        group.soundPoints = group.soundPoints.push_back (pointFor (file, tone, key, ++soundID));
    }

    sampler2::Layer layer ("Piano", "#83af80");
    layer.noteGroups = layer.noteGroups.push_back (group);
    layer.adsr = {0.001f, 0.4f, 1.0f, 0.3f};
    layer.ignoreSustain = false; // the phrase plays with the pedal
    // The instrument lists only the samples folder's mappings named "piano".
    sampler2::MappingState mapping (immer::flex_vector<sampler2::Layer>{}.push_back (layer),
                                    "piano");
    // One past the last ID in use: 7 after the six tones.
    mapping.nextSoundID = soundID + 1;

    const Files files{folder.getChildFile ("demo.sm2"), folder.getChildFile ("demo.mid")};
    writeMapping (files.mapping, mapping);

    // As in writeWav, the old file must go first or the stream would append to it.
    files.midi.deleteFile();
    juce::FileOutputStream out (files.midi);
    if (! out.openedOk() || ! makePhrase().writeTo (out, 1))
        throw RenderError (files.midi, "cannot be written");
    return files;
}
} // namespace quorlin
