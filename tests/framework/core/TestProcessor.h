#pragma once

#include "framework/core/Processor.h"

#include "BinaryData.h"

#include <functional>

namespace testing_support
{
/** The product's embedded parameter declarations. */
inline juce::String embeddedDeclarations()
{
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}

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

    std::function<Preset::Availability (Preset&)> availability;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> onProcess;
};
} // namespace testing_support
