#pragma once

#include "engine/render/SamplerDriver.h"

/** Renders the sampler into blocks of any length. The engine's buffers hold one prepared
    block, so a longer block from the host is rendered in chunks of the prepared size, each
    with the MIDI that falls in it moved to the chunk's start. */
class ChunkedRenderer
{
  public:
    explicit ChunkedRenderer (sampler2::Sampler& sampler) noexcept;

    /** While no block runs: the sampler prepared for blocks of up to blockSize samples into
        numOutputChannels channels, and room for a chunk's MIDI. */
    void prepareToPlay (double sampleRate, int blockSize, int numOutputChannels);

    /** As a host's offline export says: the next blocks stream synchronously. */
    void setNonRealtime (bool isNonRealtime) noexcept { driver.setNonRealtime (isNonRealtime); }

    /** Audio thread: the sampler's output for the block, replacing what the buffer held.
        Events before the block's start or at its end or later are not handled. Before the
        first preparation the block stays silent. Allocates nothing unless one chunk of an
        oversized block carries more MIDI than the room kept for it. */
    void render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

    /** Bytes of MIDI one chunk takes before its buffer has to grow. */
    static constexpr int chunkMidiBytes = 16384;

  private:
    void renderInChunks (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    sampler2::SamplerDriver driver;
    int preparedBlockSize = 0;
    juce::MidiBuffer chunkMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChunkedRenderer)
};
