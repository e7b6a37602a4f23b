#pragma once

#include "engine/render/RenderError.h"
#include "engine/render/SamplerDriver.h"

#include <functional>

namespace sampler2
{
struct OfflineRenderSettings
{
    static constexpr juce::int64 defaultSeed = 1;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    double tailSeconds = 5.0; // rendered after the last event
    juce::int64 seed = defaultSeed;
};

/** Renders MIDI through a sampler faster than real time, the same output for the same input:
    the sampler streams synchronously and the engine's random generators are seeded.

    The calling thread plays every part: it loads the mapping as the message thread would and
    renders as the audio thread; use one thread for the renderer's whole life. */
class OfflineRenderer
{
  public:
    using BlockSink = std::function<void (const juce::AudioBuffer<float>& block)>;

    /** Prepares the sampler, which must not have rendered yet. */
    OfflineRenderer (Sampler& sampler, const OfflineRenderSettings& settings);

    /** Reads a mapping file and publishes it, every sound read before this returns. Throws
        RenderError naming the file (a missing, unreadable or empty file, JSON that does not
        parse or is not a mapping) or the sound file that cannot be played. */
    void loadMappingFile (const juce::File& mappingFile);

    /** Publishes a mapping held in memory, every sound read before this returns. Throws
        RenderError naming the first sound file that cannot be played. */
    void loadMapping (const MappingState& mapping, const std::string& name);

    /** The samples a render of these events gives: up to the sample of the last event, then
        the tail. */
    juce::int64 getLengthInSamples (const juce::MidiMessageSequence& events) const noexcept;
    static juce::int64 lengthInSamples (const juce::MidiMessageSequence& events,
                                        const OfflineRenderSettings& settings) noexcept;

    /** The sample an event at this time lands on, rounded to the nearest. */
    static juce::int64 sampleAt (double seconds, double sampleRate) noexcept;

    /** Renders the events (time stamps in seconds, in order; meta events count for the length
        only) and the tail. Every block goes to the sink in order, its length its sample count:
        the prepared block size, the last one shorter. */
    void render (const juce::MidiMessageSequence& events, const BlockSink& sink);

    const OfflineRenderSettings& getSettings() const noexcept { return settings; }
    SamplerDriver& getDriver() noexcept { return driver; }

    using BlockRenderer =
        std::function<void (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)>;

    /** The loop of render, for any renderer of blocks: the events and the tail of the
        settings' length in blocks of its block size, each resized in block (of the settings'
        channels) with its events in midi, rendered by renderBlock, then handed to the sink. */
    static void renderInBlocks (const juce::MidiMessageSequence& events,
                                const OfflineRenderSettings& settings,
                                juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                                const BlockRenderer& renderBlock, const BlockSink& sink);

    /** Not while a block renders. Throws RenderError naming the first sound of the sampler's
        published mapping that cannot be played; written, when given, is the mapping file's
        JSON, which names a sound the reader found no file for. */
    static void checkSoundsLoaded (Sampler& sampler, const juce::File& mappingFile,
                                   const choc::value::ValueView* written);

  private:
    Sampler& sampler;
    const OfflineRenderSettings settings;
    SamplerDriver driver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineRenderer)
};
} // namespace sampler2
