#include "engine/render/SamplerDriver.h"

namespace sampler2
{
namespace
{
// Room for the largest repitch of a player's block; every player shares the work buffer.
int bufferSamplesFor (int blockSize) noexcept
{
    return (int)(blockSize * (double)players::maxPlaybackRatio + 2.0);
}
} // namespace

SamplerDriver::SamplerDriver (Sampler& s) noexcept : sampler (s) {}

void SamplerDriver::prepareToPlay (double sampleRate, int blockSize, int numOutputChannels)
{
    sampler.setCurrentPlaybackSampleRate (sampleRate); // the players' rate too

    sampler.workBuffer.setSize (limits::maxSourceChannels, bufferSamplesFor (blockSize));
    sampler.workBuffer.clear();
    sampler.mixBuffer.setSize (numOutputChannels, bufferSamplesFor (blockSize));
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
