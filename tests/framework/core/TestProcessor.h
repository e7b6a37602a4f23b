#pragma once

#include "framework/core/Processor.h"

#include "BinaryData.h"

#include <functional>
#include <thread>

namespace testing_support
{
/** The product's embedded parameter declarations. */
inline juce::String embeddedDeclarations()
{
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}

/** bypass, tone (-12..12 in steps of 1) and time, whose configs are "seconds" (0..10) and
    "beats" (a tempo-synced fraction of a bar). */
constexpr const char* configDeclarations =
    "bypass:\n"
    "  name: bypass\n"
    "  type: toggle\n"
    "tone:\n"
    "  name: tone\n"
    "  range: {min: -12, max: 12, step: 1}\n"
    "time:\n"
    "  name: time\n"
    "  configs:\n"
    "    seconds: {type: time, range: {min: 0, max: 10}}\n"
    "    beats: {type: sync, range: {type: sync, min: -4, max: 2}, default: 0.25}\n";

/** A host play head that reports whatever position the test gives it. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setTempo (double bpm, bool playing = false)
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        position = info;
    }
};

/** A framework processor with a stereo output, parameters from the given declarations (none
    by default), and its product hooks settable by the test. */
class TestProcessor : public palvex::Processor
{
  public:
    using Buses = BusesProperties;

    static Buses stereoOutput()
    {
        return Buses().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    }

    static Buses monoOutput()
    {
        return Buses().withOutput ("Output", juce::AudioChannelSet::mono(), true);
    }

    explicit TestProcessor (const juce::String& declarations = {},
                            const Buses& buses = stereoOutput())
        : Processor (buses, declarations, palvex::ParameterLoader())
    {
    }

    Preset::Availability isPresetAvailable (Preset& preset) override
    {
        return availability ? availability (preset) : std::nullopt;
    }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (onProcess)
            onProcess (buffer, midi);
    }

    /** One block on a thread of its own, under the callback lock as a host runs it. */
    void runBlockOnAudioThread (int numSamples = 64)
    {
        std::thread audio (
            [this, numSamples]
            {
                juce::AudioBuffer<float> buffer (getTotalNumOutputChannels(), numSamples);
                juce::MidiBuffer midi;
                const juce::ScopedLock lock (getCallbackLock());
                processBlock (buffer, midi);
            });
        audio.join();
    }

    std::function<Preset::Availability (Preset&)> availability;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> onProcess;
};
} // namespace testing_support
