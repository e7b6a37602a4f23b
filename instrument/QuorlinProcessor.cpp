/*
 * Joins the sampler, its renderer, the presets and the web page into one plug-in processor. In
 * each block the MIDI is queued for the keyboard display, a waiting preset job is installed, and
 * the renderer's output passes through the output stage. Parameter changes take one of two roads:
 * tone, voices, detune and MIDI channel go straight to the sampler, while the noise gains and the
 * release time reload the current mapping. The gains reach the engine through applyNoiseGains(),
 * which the mapping attachment is given as its transform.
 */
#include "instrument/QuorlinProcessor.h"

#include "BinaryData.h"

#include <iostream>
#include <stdexcept>

namespace
{
// The length is passed along, so the embedded text needs no terminating zero.
juce::String parameterDeclarations()
{
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}

std::unique_ptr<palvex::WebUIConnection> makeWebConnection (AssetServer& server)
{
    return std::make_unique<palvex::WebUIConnection> (server);
}

// Drops the fraction, towards zero: 63.9 gives 63 voices, not 64.
int truncated (float userValue) { return (int)userValue; }
} // namespace

QuorlinProcessor::QuorlinProcessor() : QuorlinProcessor (makeWebConnection) {}

QuorlinProcessor::QuorlinProcessor (const ConnectionFactory& makeConnection)
    : WebProcessor (makeConnection (assetServer), parameterDeclarations(),
                    palvex::ParameterLoader(),
                    BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      assetServer (BinaryData::getNamedResource, BinaryData::getNamedResourceOriginalFilename),
      // Looked up before any member that may run the mapping transform, which reads two.
      outputGainParameter (&findParameter ("outputGain")), toneParameter (&findParameter ("tone")),
      outputWidthParameter (&findParameter ("outputWidth")),
      maxVoicesParameter (&findParameter ("maxVoices")),
      detuneParameter (&findParameter ("detune")),
      hammerGainParameter (&findParameter ("hammerGain")),
      pedalGainParameter (&findParameter ("pedalGain")),
      midiChannelParameter (&findParameter ("midiChannel")),
      releaseTimeParameter (&findParameter ("releaseTime")),
      mappingFileManager (juce::StringArray (mappingCategory)),
      samplerAttachment (getUIConnection(), sampler, fileCache, mappingFileManager),
      mappingFileAttachment (getUIConnection(), mappingFileManager, sampler,
                             [this] (sampler2::MappingState state)
                             { return applyNoiseGains (std::move (state)); }),
      keyboardStateAttachment (getUIConnection(), sampler), downloadAttachment (getUIConnection()),
      renderer (sampler),
      presetManager (getUIConnection(), *this, sampler, mappingFileManager, mappingFileAttachment)
{
    // Output gain and output width are not listened to: process() hands both to the output stage
    // in every block.
    for (auto* parameter :
         {toneParameter, maxVoicesParameter, detuneParameter, midiChannelParameter,
          hammerGainParameter, pedalGainParameter, releaseTimeParameter})
        parameter->addListener (this);

    // The page hears of a conversion's progress; no conversion runs before the page asks.
    samplerAttachment.getSampleMapConverter().addListener (&mappingFileAttachment);

    addUIAttachment (samplerAttachment);
    addUIAttachment (keyboardStateAttachment);
    addUIAttachment (presetManager);
    addUIAttachment (downloadAttachment);
    addUIAttachment (mappingFileAttachment);

    getUIConnection().bind ("sampler_getOutputEnvelope",
                            [this] (const choc::value::ValueView&)
                            {
                                const auto envelope = getOutputEnvelope();
                                auto levels = choc::value::createEmptyArray();
                                levels.addArrayElement (envelope[0]);
                                levels.addArrayElement (envelope[1]);
                                return levels;
                            });

    // The sampler starts with all 128 voices and its constructor's MPE zone; the parameter's
    // count and the MIDI set-up of the stored settings apply from the first block. A voice
    // count kept in the configuration is the user's, so the parameter shows it.
    if (const auto stored = samplerAttachment.getStoredVoiceCount(); stored.has_value())
        maxVoicesParameter->setValue (maxVoicesParameter->convertTo0to1 ((float)*stored));
    // Set directly, so the sampler has the right count whether or not setValue() above has already
    // reached parameterChanged().
    sampler.setMaxVoices (truncated (maxVoicesParameter->getUserValue()));
    sampler.updateMPEConfiguration();
}

QuorlinProcessor::~QuorlinProcessor()
{
    // A conversion still running would tell the attachments that go before the converter.
    samplerAttachment.stopConversions();
    samplerAttachment.getSampleMapConverter().removeListener (&mappingFileAttachment);

    for (auto* parameter : {toneParameter, detuneParameter, midiChannelParameter,
                            hammerGainParameter, pedalGainParameter, releaseTimeParameter})
        parameter->removeListener (this);
}

// Gives a reference or throws, so a uid missing from the declarations stops construction instead
// of leaving a null pointer for the audio code to meet later.
palvex::Parameter& QuorlinProcessor::findParameter (const char* uid)
{
    auto* parameter = getParameter (uid);
    if (parameter == nullptr)
        throw std::logic_error (std::string ("The embedded parameters declare no ") + uid);
    return *parameter;
}

juce::StringArray QuorlinProcessor::getAlternateDisplayNames() const
{
    return {"quorlin piano", "quorlin", "qrlnpn", "qrln", "q"};
}

void QuorlinProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    WebProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    renderer.prepareToPlay (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    outputStage.prepare (sampleRate);
}

// The description stays empty and "maxVoices" is left out, so a preset saved this way carries no
// voice count of its own.
Preset QuorlinProcessor::createPreset (const juce::String& name, bool dawState)
{
    return presetManager.createPreset (name, dawState, {}, false);
}

// May be called on the audio thread too; the preset manager tells the threads apart and hands the
// preset over when needed.
void QuorlinProcessor::loadPreset (Preset preset) { presetManager.loadPreset (preset); }

Preset::Availability QuorlinProcessor::isPresetAvailable (Preset& preset)
{
    return presetManager.isPresetAvailable (preset);
}

void QuorlinProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Rendering starts from silence; a buffer already marked as cleared is not filled a second
    // time.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    keyboardStateAttachment.queueMidi (midi);
    // Before rendering, so that a new velocity curve and tuning hold for this whole block and
    // never change in the middle of one.
    presetManager.installPendingJob();

    // Passed on in every block, because a host can switch between live playback and offline
    // bounce.
    renderer.setNonRealtime (isNonRealtime());
    renderer.render (buffer, midi);

    outputStage.process (buffer, *outputWidthParameter, *outputGainParameter);
}

// Tells parameters apart by address, against the pointers looked up in the constructor. The base
// class handles the change first.
void QuorlinProcessor::parameterChanged (palvex::Parameter* parameter)
{
    Processor::parameterChanged (parameter);

    if (parameter == toneParameter)
        sampler.tone = truncated (parameter->getUserValue());
    else if (parameter == maxVoicesParameter)
        sampler.setMaxVoices (truncated (parameter->getUserValue()));
    else if (parameter == detuneParameter)
        sampler.tuningManager.setDetune (parameter->getUserValue());
    else if (parameter == midiChannelParameter)
    {
        // Stored first, so that the MPE configuration is updated with the new channel already in
        // place.
        sampler.midiChannel = truncated (parameter->getUserValue());
        sampler.updateMPEConfiguration();
    }
    else if (parameter == hammerGainParameter || parameter == pedalGainParameter ||
             parameter == releaseTimeParameter)
    {
        // Called from the parameter's timer, which has no one to tell of a failure.
        try
        {
            reloadCurrentMapping();
        }
        catch (const std::exception& e)
        {
            std::cerr << "The mapping was not reloaded for " << parameter->uid << ": " << e.what()
                      << std::endl;
        }
    }
}

// Loads the current mapping file again from the cached mapping, which runs the transform with the
// present gains. Does nothing when no file-backed mapping is current.
void QuorlinProcessor::reloadCurrentMapping()
{
    const auto& job = sampler.getCurrentFileBackedJob();
    if (! job.has_value())
        return;
    // The load below replaces the job.
    const auto file = job->mapping.file;

    // Filled inside the lock and used after it: the spin lock covers only the cache lookup, so
    // other threads do not spin for the length of a load.
    std::optional<sampler2::FileBackedMapping> mapping;
    {
        const juce::SpinLock::ScopedLockType lock (mappingFileManager.cacheLock);
        mapping = mappingFileManager.getFileBackedMapping (file);
    }
    // Without a cached mapping for the file, the current one stays as it is.
    if (mapping.has_value())
        mappingFileAttachment.loadMapping ({}, *mapping);
}

// Works on its own copy of the state and returns it. The gains are overwritten, not added to, so
// running it again on its own result with the same parameters changes nothing.
sampler2::MappingState QuorlinProcessor::applyNoiseGains (sampler2::MappingState state) const
{
    using sampler2::LayerType;
    const auto hammerDb = hammerGainParameter->getUserValue();
    const auto pedalDb = pedalGainParameter->getUserValue();

    for (std::size_t i = 0; i < state.layers.size(); ++i)
    {
        // Pedal noise layers take the pedal gain as it is. For release layers, a hammer gain of 6
        // dB gives 6 where the pedal is ignored and 0 elsewhere; at -12 dB both get -12. Other
        // layer types keep their gain.
        auto layer = state.layers[i];
        if (layer.type == LayerType::sustainOn || layer.type == LayerType::sustainOff)
            layer.layerGainPlaybackDB = pedalDb;
        else if (layer.type == LayerType::noteOff)
            // Release noise that the pedal holds back can be turned down, never up.
            layer.layerGainPlaybackDB = layer.ignoreSustain ? hammerDb : std::min (hammerDb, 0.0f);
        else
            continue;
        // The container is persistent: set() leaves it untouched and returns a changed one, so the
        // result has to be assigned back. Its size stays the same, which keeps the loop's index
        // valid.
        state.layers = state.layers.set (i, std::move (layer));
    }
    return state;
}
