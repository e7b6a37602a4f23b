#pragma once

#include "engine/sampler/Sampler.h"
#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebProcessor.h"
#include "instrument/ChunkedRenderer.h"
#include "instrument/FileCache.h"
#include "instrument/KeyboardStateAttachment.h"
#include "instrument/OutputStage.h"
#include "instrument/PresetManager.h"
#include "instrument/SamplerAttachment.h"
#include "library/downloads/DownloadAttachment.h"
#include "library/mappings/MappingFileAttachment.h"
#include "library/mappings/MappingFileManager.h"

#include <array>
#include <functional>
#include <memory>

/** The instrument: the processor the standalone wrapper hosts. It owns the sampler, the
    samples folder and every attachment of the page; it renders MIDI through the sampler and
    the output stage (width, level followers, gain), turns the changes of its engine
    parameters into engine settings, and hands every mapping the page loads through the
    playback gains of the hammer and pedal noise.

    Threads: construction, destruction, preparation, parameter reactions and page functions
    on the message thread; process on the audio thread, where nothing allocates, locks
    anything but the sampler's note-state lock, or touches the disk. */
class QuorlinProcessor : public palvex::WebProcessor, public sampler2::MappingManager::Listener
{
  public:
    using ConnectionFactory =
        std::function<std::unique_ptr<palvex::WebUIConnection> (AssetServer&)>;

    /** On a web connection over the embedded page. */
    QuorlinProcessor();

    /** On the connection the factory makes over the processor's asset server, which it may
        keep but must not use until the construction is over. */
    explicit QuorlinProcessor (const ConnectionFactory& makeConnection);

    /** After the audio device has let go of the processor. */
    ~QuorlinProcessor() override;

    juce::StringArray getAlternateDisplayNames() const override;

    /** While no block runs: the framework's preparation, the sampler's buffers for blocks of
        up to samplesPerBlock on the output's channels, and the level followers' rates. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** The preset manager's: the page's values ("uiData") are no part of this product's
        presets. A user preset leaves the "maxVoices" parameter out. */
    Preset createPreset (const juce::String& name, bool dawState) override;
    void loadPreset (Preset preset) override;
    using palvex::WebProcessor::loadPreset;

    /** Nothing when a cached mapping has the preset's "mappingName" and its file exists,
        else "needs " and the name. */
    Preset::Availability isPresetAvailable (Preset& preset) override;

    /** Audio thread: the block's MIDI to the on-screen keyboard, the sampler's rendering (in
        chunks of the prepared size when the block is longer), then the output stage. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Message thread: tone, maxVoices, detune and midiChannel become engine settings;
        hammerGain, pedalGain and releaseTime reload the current mapping file. A reload that
        fails is told on stderr and changes nothing. */
    void parameterChanged (palvex::Parameter* parameter) override;

    WindowSize getDefaultWindowSize() const override { return {800, 646}; }
    WindowSize getResizeMin() const override { return {400, 300}; }
    WindowSize getResizeMax() const override { return {1200, 900}; }
    int isResizable() const override { return fixedAspectRatio; }

    /** The transform of every mapping state loaded through the mapping-file attachment: the
        pedal layers ("Sustain On", "Sustain Off") play at pedalGain, the "Note Off" layers at
        hammerGain, or at most 0 dB unless they ignore the sustain pedal. Any thread. */
    sampler2::MappingState applyNoiseGains (sampler2::MappingState state) const;

    /** Any thread: the level followers after the last block, left then right. */
    std::array<float, 2> getOutputEnvelope() const noexcept
    {
        return outputStage.getOutputEnvelope();
    }

    sampler2::Sampler& getSampler() noexcept { return sampler; }
    FileCache& getFileCache() noexcept { return fileCache; }
    SamplerAttachment& getSamplerAttachment() noexcept { return samplerAttachment; }
    MappingFileManager& getMappingFileManager() noexcept { return mappingFileManager; }
    MappingFileAttachment& getMappingFileAttachment() noexcept { return mappingFileAttachment; }
    KeyboardStateAttachment& getKeyboardStateAttachment() noexcept
    {
        return keyboardStateAttachment;
    }
    PresetManager& getPresetManager() noexcept { return presetManager; }

    static constexpr const char* mappingCategory = "piano";

  private:
    void reloadCurrentMapping();
    palvex::Parameter& findParameter (const char* uid);

    // Built after the base, whose connection only keeps its address until a view asks.
    palvex::BinaryDataAssetServer assetServer;
    sampler2::Sampler sampler;

    palvex::Parameter* const outputGainParameter;
    palvex::Parameter* const toneParameter;
    palvex::Parameter* const outputWidthParameter;
    palvex::Parameter* const maxVoicesParameter;
    palvex::Parameter* const detuneParameter;
    palvex::Parameter* const hammerGainParameter;
    palvex::Parameter* const pedalGainParameter;
    palvex::Parameter* const midiChannelParameter;
    palvex::Parameter* const releaseTimeParameter;

    FileCache fileCache;
    MappingFileManager mappingFileManager;
    SamplerAttachment samplerAttachment;
    MappingFileAttachment mappingFileAttachment;
    KeyboardStateAttachment keyboardStateAttachment;
    DownloadAttachment downloadAttachment;

    // The audio path's own state: the level followers with their envelopes, and the driver
    // that renders the sampler in blocks of the prepared size.
    OutputStage outputStage;
    ChunkedRenderer renderer;

    // Last: it loads the default preset as it is built, into everything above.
    PresetManager presetManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlinProcessor)
};
