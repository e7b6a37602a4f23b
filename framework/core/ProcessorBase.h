#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's fixed answers to what every plugin must say about itself: its name,
    programs, MIDI, tail, editor and the bus layouts it takes. The framework processor builds
    on it; products never derive from it directly. */
class ProcessorBase : public juce::AudioProcessor
{
  public:
    explicit ProcessorBase (const BusesProperties& ioLayouts);
    ~ProcessorBase() override = default;

    const juce::String getName() const override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    /** A generic editor; the web bridge's processor shows the page instead. */
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** A mono or stereo main output, whatever the input side; any layout for a MIDI effect. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};
