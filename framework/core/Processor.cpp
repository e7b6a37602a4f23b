#include "framework/core/Processor.h"

#include "framework/core/ApproximatelyEqual.h"
#include "framework/core/PresetFolder.h"
#include "platform/choc/Json.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace palvex
{
namespace
{
namespace names
{
constexpr const char* bypass = "bypass";
constexpr const char* init = "init";
constexpr const char* stateTree = "stateTree";
constexpr const char* state = "state";
constexpr const char* lastLoadedPresetPath = "lastLoadedPresetPath";
} // namespace names

constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"
constexpr int stateHeaderBytes = 8;
constexpr int messageThreadWorkIntervalMs = 100;

/** The pending preset the audio thread is loading right now, so the base loadPreset swaps in
    the connections built when it was queued instead of building them on the audio thread. */
struct PresetBeingTaken
{
    const Processor* processor = nullptr;
    ModMatrix::PreparedMatrix* matrix = nullptr;
};
thread_local PresetBeingTaken presetBeingTaken;

juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

void reportIgnoredState (const juce::String& why)
{
    std::cerr << "Ignoring a plugin state: " << why << std::endl;
}

/** The XML of a plugin state block, or null (reported) when the block is not one. A length
    field beyond the block takes the bytes that are there. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateHeaderBytes)
    {
        reportIgnoredState ("it has " + juce::String (juce::jmax (0, sizeInBytes)) +
                            " bytes, fewer than 9");
        return {};
    }

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
    {
        reportIgnoredState ("it does not start with \"VC2!\"");
        return {};
    }

    const auto length = (size_t)juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0)
    {
        reportIgnoredState ("its length field is 0");
        return {};
    }

    const auto textBytes = std::min (length, (size_t)sizeInBytes - stateHeaderBytes);
    const auto* text = bytes + stateHeaderBytes;
    if (! juce::CharPointer_UTF8::isValidString (text, (int)textBytes))
    {
        reportIgnoredState ("its text is not UTF-8");
        return {};
    }

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int)textBytes));
    if (xml == nullptr)
        reportIgnoredState ("its text is not XML");
    return xml;
}
} // namespace

//==============================================================================
Processor::MessageThreadWork::MessageThreadWork (Processor& o) : owner (o)
{
    startTimer (messageThreadWorkIntervalMs);
}

Processor::MessageThreadWork::~MessageThreadWork() { stopTimer(); }

void Processor::MessageThreadWork::timerCallback()
{
    if (hostDisplayUpdateRequested.exchange (false))
        owner.updateHostDisplay();

    // Snapshots the audio thread swapped out wait for the message thread to free them.
    owner.modMatrix.collectGarbage();
    delete owner.takenPreset.exchange (nullptr);
}

//==============================================================================
Processor::Processor (const BusesProperties& ioLayouts, const juce::String& parameterDeclarations,
                      const ParameterLoader& loader)
    : ProcessorBase (ioLayouts)
{
    addListener (static_cast<juce::AudioProcessorListener*> (this));

    // Registered only once the whole document is read, in document order.
    registerParameters (loader.loadParameters (parameterDeclarations, *this));
}

Processor::~Processor()
{
    if (bypassParameter != nullptr)
        bypassParameter->removeListener (static_cast<Parameter::Listener*> (this));
    removeListener (static_cast<juce::AudioProcessorListener*> (this));
    delete queuedPreset.exchange (nullptr);
    delete takenPreset.exchange (nullptr);
}

void Processor::registerParameters (std::vector<std::unique_ptr<Parameter>> built)
{
    for (auto& owned : built)
    {
        auto* parameter = owned.get();
        if (parameter->uid == names::bypass)
        {
            parameter->addListener (static_cast<Parameter::Listener*> (this));
            bypassParameter = parameter;
        }

        modMatrix.registerParameter (*parameter);
        parameters.add (parameter);
        parameterMap[fromUTF8 (parameter->uid)] = parameter;

        if (parameter->internal)
            internalParameters.add (owned.release());
        else
            addParameter (owned.release());
    }
}

//==============================================================================
Parameter* Processor::getParameter (const juce::String& uid)
{
    const auto found = parameterMap.find (uid);
    return found != parameterMap.end() ? found->second : nullptr;
}

const Parameter* Processor::getParameter (const juce::String& uid) const
{
    return const_cast<Processor*> (this)->getParameter (uid);
}

juce::AudioProcessorParameter* Processor::getBypassParameter() const { return bypassParameter; }

juce::Optional<juce::AudioPlayHead::TimeSignature> Processor::getTimeSignature() const noexcept
{
    const auto packed = timeSignature.load();
    if (packed == 0)
        return {};

    juce::AudioPlayHead::TimeSignature signature;
    signature.numerator = (int)(packed >> 32);
    signature.denominator = (int)(packed & 0xffffffffu);
    return signature;
}

//==============================================================================
void Processor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    modMatrix.setSampleRate (sampleRate);
    loadMeasurer.reset (sampleRate, samplesPerBlock);
    preparedBlockSize = samplesPerBlock;

    bypass.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels(), getLatencySamples());

    for (auto* parameter : parameters)
        parameter->prepareToPlay (sampleRate, samplesPerBlock);
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    buffer.clear();

    for (auto* parameter : parameters)
        parameter->startBlock (numSamples);

    takeQueuedPreset();
    trackSampleRate();
    trackTempoAndTransport();

    const int numChannels = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    bypass.pushDry (buffer, numChannels);

    if (preparedBlockSize > 0)
    {
        const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer);
        process (buffer, midi);
    }
    else
    {
        process (buffer, midi);
    }
    cpuLoad.store ((float)loadMeasurer.getLoadAsProportion());

    bypass.apply (buffer, numChannels);
}

void Processor::takeQueuedPreset()
{
    std::unique_ptr<PendingPreset> pending (queuedPreset.exchange (nullptr));
    if (pending == nullptr)
        return;

    presetBeingTaken = {this, &pending->matrix};
    try
    {
        loadPreset (std::move (pending->preset));
    }
    catch (...)
    {
        // Nothing may leave the audio callback; the preset is dropped.
    }
    presetBeingTaken = {};

    // Freed on the message thread; only when the last one is still waiting there, here.
    PendingPreset* none = nullptr;
    if (takenPreset.compare_exchange_strong (none, pending.get()))
        pending.release();
}

void Processor::trackSampleRate()
{
    const double rate = getSampleRate();
    const double old = lastSampleRate.exchange (rate);
    if (std::abs (rate - old) >= changeThreshold)
        bpmListeners.call ([rate] (BPMListener& l) { l.OnSampleRateChanged (rate); });
}

void Processor::trackTempoAndTransport()
{
    // The tempo comes from the position the previous block read.
    double tempo = defaultBPM.load();
    if (positionInfo.hasValue())
        if (const auto bpm = positionInfo->getBpm();
            bpm.hasValue() && std::isfinite (*bpm) && *bpm >= minimumHostBPM)
            tempo = *bpm;

    const double oldTempo = currentBPM.exchange (tempo);
    if (std::abs (tempo - oldTempo) >= changeThreshold)
    {
        bpmListeners.call ([tempo] (BPMListener& l) { l.OnBPMChanged (tempo); });
        for (auto* parameter : parameters)
            if (parameter->getActiveConfig().tempoSynced)
                parameter->valueChanged();
    }

    lastPlayHead = getPlayHead();
    positionInfo = lastPlayHead != nullptr ? lastPlayHead->getPosition()
                                           : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    juce::uint64 packedSignature = 0;
    if (positionInfo.hasValue())
        if (const auto signature = positionInfo->getTimeSignature(); signature.hasValue())
            packedSignature = ((juce::uint64) (juce::uint32)signature->numerator << 32) |
                              (juce::uint32)signature->denominator;
    timeSignature.store (packedSignature);

    // An absent position leaves the transport as it was.
    if (positionInfo.hasValue())
    {
        const bool playing = positionInfo->getIsPlaying();
        if (playing != isPlaying.load())
        {
            bpmListeners.call ([playing] (BPMListener& l) { l.OnPlayingChanged (playing); });
            isPlaying.store (playing);
        }
    }
}

void Processor::process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void Processor::reset()
{
    bypass.reset();
    for (auto* parameter : parameters)
        parameter->reset();
}

//==============================================================================
void Processor::parameterChanged (Parameter* parameter)
{
    if (parameter != nullptr && parameter->uid == names::bypass)
    {
        bypass.setTarget (parameter->getValue());
    }
}

void Processor::configChanged (Parameter*)
{
    // A config switched by a preset on the audio thread must not resize the dry delay or
    // call the host's listeners there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay();
    else
        messageThreadWork.requestHostDisplayUpdate();
}

void Processor::audioProcessorChanged (juce::AudioProcessor* processor,
                                       const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (processor != this || ! details.latencyChanged)
        return;

    // The host runs processBlock under this lock, so no block sees the delay line change.
    const juce::ScopedLock lock (getCallbackLock());
    bypass.setLatency (getLatencySamples());
}

void Processor::updateTrackProperties (const TrackProperties& properties)
{
    trackProperties = properties;
}

//==============================================================================
Preset Processor::createPreset (const juce::String& name, bool dawState)
{
    Preset preset (dawState);
    preset.name = name.toStdString();

    for (auto* parameter : parameters)
        if (dawState || parameter->uid != names::bypass)
            preset.paramStates.push_back (parameter->getParamState (dawState));

    preset.modMatrix = modMatrix.getSerializedMatrix();
    return preset;
}

void Processor::loadPreset (Preset preset)
{
    for (const auto& state : preset.paramStates)
    {
        auto* parameter = getParameter (fromUTF8 (state.uid));
        if (parameter == nullptr || (parameter->isLocked() && ! preset.dawState))
            continue;

        // The config first, then the value: the value is in the stored config's units, and
        // setting it first would clamp it to the current config's range (7 s stored with a
        // 0..10 s config comes back as 2 s while a 0..2 s one is active). So listeners hear
        // configChanged before the new value. An unknown config name sets the value in the
        // current one.
        if (const int index = parameter->findConfig (state.config); index >= 0)
            parameter->setConfig (index);
        parameter->setUserValueAsUserAction (state.value);
        parameter->setLocked (state.locked);
        parameter->setJitter (state.jitter);
    }

    if (presetBeingTaken.processor == this && presetBeingTaken.matrix != nullptr &&
        *presetBeingTaken.matrix != nullptr)
        modMatrix.swapIn (std::move (*presetBeingTaken.matrix));
    else
        modMatrix.loadSerializedMatrix (preset.modMatrix);

    presetListeners.call ([&preset] (PresetListener& l) { l.OnPresetChange (preset); });
}

void Processor::loadPreset (FileBackedPreset preset) { loadPreset (std::move (preset.preset)); }

Preset::Availability Processor::isPresetAvailable (Preset&) { return {}; }

void Processor::queuePreset (const FileBackedPreset& preset, bool queue)
{
    if (! preset.preset.available)
        return;

    lastLoadedPreset = preset;
    queuePreset (preset.preset, queue);
}

void Processor::queuePreset (const Preset& preset, bool queue)
{
    if (! preset.available)
        return;

    if (! queue)
    {
        loadPreset (preset);
        return;
    }

    auto pending = std::make_unique<PendingPreset> (
        PendingPreset{preset, modMatrix.prepare (preset.modMatrix)});
    // One the audio thread has not taken yet is freed here, not on the audio thread.
    std::unique_ptr<PendingPreset> replaced (queuedPreset.exchange (pending.release()));
    replaced.reset();
    delete takenPreset.exchange (nullptr);
    modMatrix.collectGarbage();
}

//==============================================================================
void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto name =
        lastLoadedPreset ? fromUTF8 (lastLoadedPreset->preset.name) : juce::String (names::init);
    const auto preset = createPreset (name, true);

    juce::ValueTree tree (names::stateTree);
    tree.setProperty (names::state, fromUTF8 (choc::json::toString (preset.getState())), nullptr);
    tree.setProperty (names::lastLoadedPresetPath,
                      lastLoadedPreset ? lastLoadedPreset->getPresetRelativePath() : juce::String(),
                      nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    try
    {
        const auto text = tree.getProperty (names::state).toString();
        const auto settings = choc::json::parse (text.toStdString());
        // Anything but an object would read as an empty preset and clear the matrix.
        if (! settings.isObject())
            throw std::runtime_error ("the settings are not a preset object");
        loadPreset (Preset::fromState (settings, true, nullptr));
    }
    catch (const std::exception& e)
    {
        std::cerr << "Ignoring the settings of a plugin state: " << e.what() << std::endl;
    }

    restoreLastLoadedPreset (tree.getProperty (names::lastLoadedPresetPath).toString());
}

void Processor::restoreLastLoadedPreset (const juce::String& relativePath)
{
    // An empty path names the presets folder itself, which reads as no preset.
    if (relativePath.isEmpty())
    {
        lastLoadedPreset.reset();
        return;
    }

    // The path comes from outside: only a preset file inside the presets folder is read,
    // and a preset deleted since is none.
    const auto folder = resources->getPresetsFolder();
    const auto resolved = PresetFolder::resolvePagePath (folder, relativePath);
    if (! resolved.has_value() && ! folder.getChildFile (relativePath).exists())
        return;

    if (! resolved.has_value() || ! resolved->existsAsFile() ||
        ! resolved->hasFileExtension (PresetFolder::fileExtension))
    {
        std::cerr << "Ignoring the last loaded preset of a plugin state: \""
                  << relativePath.toStdString() << "\" is not a preset in the presets folder"
                  << std::endl;
        return;
    }

    const auto& file = *resolved;
    try
    {
        lastLoadedPreset = FileBackedPreset::createFromFile (file, nullptr);
    }
    catch (const std::exception& e)
    {
        std::cerr << "Ignoring the last loaded preset of a plugin state: \""
                  << file.getFullPathName().toStdString() << "\": " << e.what() << std::endl;
    }
}
} // namespace palvex
