#pragma once

#include "engine/sampler/Sampler.h"

namespace sampler2
{
/** Plays the instrument processor's part for a sampler: prepares it for a sample rate and a
    block size, and renders blocks with their MIDI the way the processor's audio callback
    does. Offline rendering and the benchmarks drive the engine through it. */
class SamplerDriver
{
  public:
    explicit SamplerDriver (Sampler& sampler) noexcept;

    /** Not while a block renders. Sets the sampler's sample rate, sizes its buffers for blocks
        of up to blockSize samples into numOutputChannels channels, and prepares its players. */
    void prepareToPlay (double sampleRate, int blockSize, int numOutputChannels);

    /** As a host's offline export says: the next blocks stream synchronously. */
    void setNonRealtime (bool isNonRealtime) noexcept { nonRealtime = isNonRealtime; }

    /** Audio thread: one block of output.getNumSamples() samples (at most the prepared size)
        with the MIDI events at their sample positions in it. Clears the output, sets the
        streaming mode, then renders the block (Sampler::renderBlock): under the note-state
        lock, each event to the sampler and the stretches between them rendered. */
    void processBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi) noexcept;

    /** Under the note-state lock: the sampler's MIDI input set up from its MPE settings. */
    void updateMPEConfiguration();

  private:
    Sampler& sampler;
    bool nonRealtime = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerDriver)
};
} // namespace sampler2
