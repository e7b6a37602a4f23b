#include "tools/ProcessorRenderer.h"

#include "engine/common/EngineRandom.h"

#include <juce_events/juce_events.h>

namespace quorlin
{
namespace
{
constexpr int midiBufferBytes = 4096;
constexpr int loopSliceMs = 5;
} // namespace

ProcessorRenderer::ProcessorRenderer (const sampler2::OfflineRenderSettings& renderSettings)
    : settings (renderSettings), processor (std::make_unique<QuorlinProcessor>()),
      block (settings.numChannels, settings.blockSize)
{
    midi.ensureSize (midiBufferBytes);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor->prepareToPlay (settings.sampleRate, settings.blockSize);

    // The first block takes the sampler out of real time, so the mapping's sounds are read
    // while it is prepared, and serves the stop and voice count of a new sampler.
    renderSilentBlock (settings.blockSize);
}

ProcessorRenderer::~ProcessorRenderer() = default;

void ProcessorRenderer::renderSilentBlock (int numSamples)
{
    block.setSize (settings.numChannels, numSamples, false, false, true);
    midi.clear();
    processor->processBlock (block, midi);
}

void ProcessorRenderer::loadMappingFile (const juce::File& file)
{
    std::optional<sampler2::FileBackedMapping> mapping;
    juce::String whyNot;
    try
    {
        mapping = sampler2::FileBackedMapping::fromFile (file, &whyNot);
    }
    catch (const std::exception& e)
    {
        throw sampler2::RenderError (file, juce::String ("not a mapping: ") + e.what());
    }
    if (! mapping.has_value())
        throw sampler2::RenderError (file, whyNot);

    auto& sampler = processor->getSampler();
    processor->getMappingFileAttachment().loadMapping (
        file.getFileNameWithoutExtension().toStdString(), *mapping);

    // The loader prepares the job on its timer, reading every sound there while the sampler
    // renders offline; the next block publishes it.
    auto* messages = juce::MessageManager::getInstance();
    for (int waited = 0; sampler.mappingManager.loader.preparedJobs.peek() == nullptr;
         waited += loopSliceMs)
    {
        if (waited >= preparationTimeoutMs)
            throw sampler2::RenderError (file, "the mapping cannot be prepared");
        messages->runDispatchLoopUntil (loopSliceMs);
    }
    renderSilentBlock (settings.blockSize);
    sampler2::OfflineRenderer::checkSoundsLoaded (sampler, file, &*mapping->parsedValue);
}

juce::int64
ProcessorRenderer::getLengthInSamples (const juce::MidiMessageSequence& events) const noexcept
{
    return sampler2::OfflineRenderer::lengthInSamples (events, settings);
}

void ProcessorRenderer::render (const juce::MidiMessageSequence& events,
                                const sampler2::OfflineRenderer::BlockSink& sink)
{
    sampler2::EngineRandom::seedThisThread (settings.seed);

    // The output gain and width glide from 0 to their values after a preparation: that much
    // silence first, so the first sample written plays at the parameters' own values.
    const auto smoothingSamples =
        (int)std::ceil (palvex::Parameter::smoothingTimeSeconds * settings.sampleRate);
    for (int done = 0; done < smoothingSamples; done += settings.blockSize)
        renderSilentBlock (settings.blockSize);

    sampler2::OfflineRenderer::renderInBlocks (
        events, settings, block, midi,
        [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
        { processor->processBlock (b, m); },
        sink);
}
} // namespace quorlin
