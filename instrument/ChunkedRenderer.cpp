/*
 * Hands a block to the driver whole when it fits the prepared size, else piece by piece.
 * prepareToPlay must run first; until then preparedBlockSize is 0 and render only clears the
 * buffer.
 */
#include "instrument/ChunkedRenderer.h"

ChunkedRenderer::ChunkedRenderer (sampler2::Sampler& sampler) noexcept : driver (sampler) {}

void ChunkedRenderer::prepareToPlay (double sampleRate, int blockSize, int numOutputChannels)
{
    // At least 1, since 0 marks the renderer as unprepared and would keep renderInChunks from
    // advancing.
    blockSize = std::max (1, blockSize);
    driver.prepareToPlay (sampleRate, blockSize, numOutputChannels);
    chunkMidi.ensureSize (chunkMidiBytes);
    preparedBlockSize = blockSize;
}

void ChunkedRenderer::render (juce::AudioBuffer<float>& buffer,
                              const juce::MidiBuffer& midi) noexcept
{
    if (preparedBlockSize <= 0)
    {
        buffer.clear();
        return;
    }
    if (buffer.getNumSamples() <= preparedBlockSize)
        driver.processBlock (buffer, midi);
    else
        renderInChunks (buffer, midi);
}

void ChunkedRenderer::renderInChunks (juce::AudioBuffer<float>& buffer,
                                      const juce::MidiBuffer& midi) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    // One iterator serves all chunks, as the events are in time order. With 512 prepared and a
    // block of 1000, the chunks are 512 and 488 long, and an event at 600 reaches the second at
    // 88.
    auto next = midi.findNextSamplePosition (0);
    // Taking write pointers marks the buffer as not cleared, so the chunks' own flags are gathered
    // to tell whether it is silent.
    bool anythingWritten = false;

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, numSamples - start);
        chunkMidi.clear();
        for (; next != midi.cend() && (*next).samplePosition < start + length; ++next)
        {
            const auto event = *next;
            chunkMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }

        // A view of the chunk: JUCE keeps the channel pointers of up to 32 channels inline.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, length);
        driver.processBlock (chunk, chunkMidi);
        anythingWritten = anythingWritten || ! chunk.hasBeenCleared();
    }

    // The views cleared and filled the buffer behind its back.
    if (! anythingWritten)
        buffer.clear();
}
