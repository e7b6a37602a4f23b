#pragma once

#include "app/JackMidiMerge.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The standalone's processor: ProcessorType, whose blocks also get the MIDI that comes in
    over JACK (StandaloneMidiInput), at its positions within the period. */
template <typename ProcessorType> class WithJackMidiInput final : public ProcessorType
{
  public:
    using juce::AudioProcessor::processBlock;
    using ProcessorType::ProcessorType;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ProcessorType::processBlock (buffer, jackMidi.merge (midi, buffer.getNumSamples()));
    }

  private:
    JackMidiMerge jackMidi;
};
