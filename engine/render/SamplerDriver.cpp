#include "engine/render/SamplerDriver.h"

namespace sampler2
{
SamplerDriver::SamplerDriver (Sampler& s) noexcept : sampler (s) {}

void SamplerDriver::prepareToPlay (double sampleRate, int blockSize, int numOutputChannels)
{
    sampler.setCurrentPlaybackSampleRate (sampleRate); // the players' rate too

    // Every player shares the work buffer; a block it cannot hold is rendered in chunks.
    const auto bufferSamples = players::readBufferFramesFor (blockSize);
    sampler.workBuffer.setSize (limits::maxSourceChannels, bufferSamples);
    sampler.workBuffer.clear();
    sampler.mixBuffer.setSize (numOutputChannels, bufferSamples);
    sampler.mixBuffer.clear();

    sampler.preparePlayers (blockSize, (unsigned)numOutputChannels);
}

void SamplerDriver::updateMPEConfiguration()
{
    const juce::ScopedLock lock (sampler.getNoteStateLock());
    sampler.updateMPEConfiguration();
}

void SamplerDriver::processBlock (juce::AudioBuffer<float>& output,
                                  const juce::MidiBuffer& midi) noexcept
{
    output.clear();
    sampler.setRealtime (! nonRealtime);
    sampler.renderBlock (output, midi);
}
} // namespace sampler2
