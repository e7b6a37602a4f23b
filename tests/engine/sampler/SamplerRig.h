#pragma once

#include "engine/sampler/Sampler.h"
#include "engine/render/SamplerDriver.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <vector>

namespace sampler_test
{
using namespace sampler2;

constexpr double rate = 44100.0;

inline int samplesOf (double seconds) { return (int)std::lround (seconds * rate); }

/** A sampler driven as the processor drives it: prepared, the mode set at every block, MIDI
    handed over at its sample positions and the left channel of every block recorded. The
    mapping's sounds are sines written to a temporary folder, so which sound played can be
    told from the output's spectrum. */
class SamplerRig
{
  public:
    explicit SamplerRig (bool realtime = false, int blockSize = 512, int numChannels = 2)
        : block (blockSize), output (numChannels, blockSize)
    {
        driver.prepareToPlay (rate, blockSize, numChannels);
        driver.setNonRealtime (! realtime);
        sampler.setRealtime (realtime);
        driver.updateMPEConfiguration();
        midi.ensureSize (8192);
        renderBlock(); // serves the constructor's stop request
        recorded.clear();
    }

    /** Room for this much recording, so rendering it allocates nothing. */
    void reserveRecording (double seconds)
    {
        recorded.reserve ((size_t)samplesOf (seconds) + 4096);
    }

    /** A loaded-to-be sound point playing a sine file at its MIDI note. */
    SoundPoint sound (int midiNote, double frequencyHz, double seconds = 2.0, float velocity = 0.5f,
                      int numChannels = 1, double sourceRate = rate)
    {
        testing_support::AudioFileSpec spec;
        spec.sampleRate = sourceRate;
        spec.numChannels = numChannels;
        spec.numFrames = (int)std::lround (seconds * sourceRate);
        spec.sample = testing_support::sine (frequencyHz, sourceRate, 0.5f);
        const auto file = testing_support::writeAudioFile (
            dir / juce::String ("s" + juce::String (nextSoundID) + ".wav"), spec);
        SoundInfo info;
        info.sourceFile = file;
        SoundPoint point;
        point.soundInfo = info;
        point.pointMidiNote = midiNote;
        point.pointVelocity = velocity;
        point.soundID = nextSoundID++;
        return point;
    }

    static Layer layer (LayerType type, const std::vector<std::vector<SoundPoint>>& groups,
                        float release = 0.04f)
    {
        Layer result ("layer", "#000000");
        result.type = type;
        result.adsr.release = release;
        for (const auto& points : groups)
        {
            LayerNoteGroup group;
            for (const auto& point : points)
                group.soundPoints = group.soundPoints.push_back (point);
            result.noteGroups = result.noteGroups.push_back (group);
        }
        return result;
    }

    static MappingState mapping (const std::vector<Layer>& layers, std::string name = "rig")
    {
        immer::flex_vector<Layer> list;
        for (const auto& l : layers)
            list = list.push_back (l);
        return MappingState (list, std::move (name));
    }

    /** Prepared at once, its preloads read, and published before the next block. */
    void load (const MappingState& state)
    {
        sampler.loadMapping (MappingLoadJob ("rig", state, false, true));
    }

    void at (double seconds, const juce::MidiMessage& message)
    {
        events.insert ({samplesOf (seconds), message});
    }

    /** Renders until the recording holds the given time. */
    void renderUntil (double seconds)
    {
        while ((int)recorded.size() < samplesOf (seconds))
            renderBlock();
    }

    /** One block with the MIDI due in it; returns the sample position it started at. */
    int renderBlock()
    {
        const auto start = (int)recorded.size();
        midi.clear();
        for (auto it = events.lower_bound (start); it != events.end() && it->first < start + block;
             ++it)
            midi.addEvent (it->second, it->first - start);

        driver.processBlock (output, midi);
        recorded.insert (recorded.end(), output.getReadPointer (0),
                         output.getReadPointer (0) + block);
        return start;
    }

    /** The amplitude of the frequency in the recording between two times. */
    double amplitudeAt (double frequencyHz, double from, double to) const
    {
        const auto first = samplesOf (from);
        const auto last = std::min (samplesOf (to), (int)recorded.size());
        std::complex<double> sum;
        for (int i = first; i < last; ++i)
            sum +=
                (double)recorded[(size_t)i] *
                std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencyHz * i / rate);
        return last > first ? 2.0 * std::abs (sum) / (last - first) : 0.0;
    }

    double peak (double from, double to) const
    {
        double largest = 0.0;
        for (int i = samplesOf (from); i < std::min (samplesOf (to), (int)recorded.size()); ++i)
            largest = std::max (largest, (double)std::abs (recorded[(size_t)i]));
        return largest;
    }

    const std::vector<float>& getRecording() const noexcept { return recorded; }
    int getBlockSize() const noexcept { return block; }

    testing_support::TempDir dir;
    Sampler sampler;
    SamplerDriver driver{sampler};

  private:
    int block;
    juce::AudioBuffer<float> output;
    std::multimap<int, juce::MidiMessage> events;
    juce::MidiBuffer midi;
    std::vector<float> recorded;
    int nextSoundID = 1;
};

/** The frequency at which a sine recorded at a MIDI note sounds when played at another. */
inline double playedAt (double frequencyHz, int soundNote, double playedNote)
{
    return frequencyHz * std::pow (2.0, (playedNote - soundNote) / 12.0);
}

inline juce::MidiMessage on (int note, int channel = 1, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8)velocity);
}

inline juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

inline juce::MidiMessage pedal (bool down)
{
    return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0);
}

} // namespace sampler_test
