#pragma once

#include "engine/render/OfflineRenderer.h"
#include "instrument/QuorlinProcessor.h"

#include <memory>

namespace quorlin
{
/** Renders MIDI through the whole instrument processor as a host's offline export would:
    prepared, told it does not run in real time, and handed blocks with their MIDI. The
    mapping goes through the processor's mapping-file attachment, so the parameters' noise
    gains apply to it; the parameters keep their declared defaults.

    The calling thread plays every part: it is the message thread, whose loop it runs while
    the mapping is prepared, and the audio thread. The processor reads its configuration
    folder: build this inside a ScopedConfigHome. */
class ProcessorRenderer
{
  public:
    explicit ProcessorRenderer (const sampler2::OfflineRenderSettings& settings);
    ~ProcessorRenderer();

    /** Reads the mapping file and loads it, every sound read before this returns. Throws
        RenderError naming the mapping file or the sound that cannot be played. */
    void loadMappingFile (const juce::File& mappingFile);

    /** As OfflineRenderer::render: the events, then the tail, in blocks of the block size. */
    void render (const juce::MidiMessageSequence& events,
                 const sampler2::OfflineRenderer::BlockSink& sink);

    juce::int64 getLengthInSamples (const juce::MidiMessageSequence& events) const noexcept;

    QuorlinProcessor& getProcessor() noexcept { return *processor; }

    /** How long the loop may wait for the mapping's preparation. */
    static constexpr int preparationTimeoutMs = 60000;

  private:
    /** A block of the given length with no MIDI, rendered and dropped. */
    void renderSilentBlock (int numSamples);

    const sampler2::OfflineRenderSettings settings;
    std::unique_ptr<QuorlinProcessor> processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE (ProcessorRenderer)
};
} // namespace quorlin
