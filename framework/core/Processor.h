#pragma once

#include "framework/core/BypassCrossfade.h"
#include "framework/core/FileBackedPreset.h"
#include "framework/core/ForwardListenerList.h"
#include "framework/core/ModMatrix.h"
#include "framework/core/Parameter.h"
#include "framework/core/ParameterHost.h"
#include "framework/core/ParameterLoader.h"
#include "framework/core/Preset.h"
#include "framework/core/ProcessorBase.h"
#include "framework/core/Resources.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace palvex
{
/** The framework processor. It owns the parameters built from the YAML declarations and the
    modulation matrix, wraps every audio block (cleared buffer, per-parameter block set-up, a
    pending preset, host tempo and transport, a latency-aligned dry path, the timed processing
    hook and a bypass crossfade), and takes presets and the plugin state in and out.

    Products override process(), and createPreset/loadPreset to add their own members of a
    preset's data; they call these versions for the parameters and the matrix.

    Threads: construction, presets loaded at once, state saving and restoring, listener
    registration and destruction on the message thread; processBlock on the audio thread,
    where it allocates nothing apart from loading a pending preset.
*/
class Processor : public ProcessorBase,
                  public Parameter::Listener,
                  public juce::AudioProcessorListener,
                  public ParameterHost
{
  public:
    /** Told at the end of every loadPreset(Preset), on the loading thread: the audio thread
        for a queued preset. */
    class PresetListener
    {
      public:
        virtual void OnPresetChange (Preset& preset) = 0;

      protected:
        ~PresetListener() = default;
    };

    /** Host timing, told on the audio thread from processBlock when a value changes. */
    class BPMListener
    {
      public:
        virtual void OnBPMChanged (double bpm) { juce::ignoreUnused (bpm); }
        virtual void OnSampleRateChanged (double sampleRate) { juce::ignoreUnused (sampleRate); }
        virtual void OnPlayingChanged (bool isPlaying) { juce::ignoreUnused (isPlaying); }

      protected:
        ~BPMListener() = default;
    };

    static constexpr double defaultTempoBPM = 120.0;
    static constexpr double changeThreshold = 1.0e-5; // tempo and sample rate
    static constexpr double minimumHostBPM = 0.01;

    /** Builds every parameter of the declarations with the loader. Declaration errors
        (yaml-cpp's exceptions, ParameterDeclarationError) propagate. */
    Processor (const BusesProperties& ioLayouts, const juce::String& parameterDeclarations,
               const ParameterLoader& loader);
    ~Processor() override;

    //==============================================================================
    /** The current settings as a preset. A user preset (dawState false) leaves out "bypass"
        and every lock; a DAW state keeps both. */
    virtual Preset createPreset (const juce::String& name, bool dawState);

    /** Applies a preset at once on the calling thread: per parameter its config, then its
        value (so listeners hear configChanged first), lock and jitter (a locked parameter is
        skipped unless the preset is a DAW state); then the matrix's connections; then tells
        the preset listeners. */
    virtual void loadPreset (Preset preset);

    /** Applies the file preset's preset; the last loaded preset stays as it was. */
    virtual void loadPreset (FileBackedPreset preset);

    /** Nothing when the preset can be loaded, otherwise why it cannot. */
    virtual Preset::Availability isPresetAvailable (Preset& preset);

    /** The product's processing hook, on the audio thread, with a cleared buffer. */
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Message thread: the bypass target for the next block. Subclasses call this first. */
    void parameterChanged (Parameter* parameter) override;

    /** Asks the host to read the parameters' texts and ranges again; from any thread but
        the message thread the request is passed to the message thread. */
    void configChanged (Parameter* parameter) override;

    void
    audioProcessorChanged (juce::AudioProcessor* processor,
                           const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    //==============================================================================
    /** Message thread: records an available file preset as the last loaded one, then loads
        it at once or queues it as queuePreset(const Preset&, bool) does. */
    void queuePreset (const FileBackedPreset& preset, bool queue);

    /** Loads an available preset at once (queue false), or hands it to the audio thread,
        which loads it at the start of its next block (queue true). A preset queued earlier
        and not taken yet is replaced, and freed here. An unavailable preset does nothing. */
    void queuePreset (const Preset& preset, bool queue);

    /** Message thread: the last file preset queued or restored from the plugin state. */
    const std::optional<FileBackedPreset>& getLastLoadedPreset() const noexcept
    {
        return lastLoadedPreset;
    }

    //==============================================================================
    /** The parameter with that uid, hidden from the host or not; nullptr when none has it. */
    Parameter* getParameter (const juce::String& uid) override;
    const Parameter* getParameter (const juce::String& uid) const;

    /** Every parameter, internal ones included, in declaration order. */
    const juce::Array<Parameter*>& getAllParameters() const noexcept { return parameters; }

    double getCurrentBPM() const noexcept override { return currentBPM.load(); }
    double getLastSampleRate() const noexcept override { return lastSampleRate.load(); }
    juce::Optional<juce::AudioPlayHead::TimeSignature> getTimeSignature() const noexcept override;

    /** The host transport's playing flag as the last block saw it. */
    bool isTransportPlaying() const noexcept { return isPlaying.load(); }
    /** The processing hook's load, 0 to 1, after the last block. */
    float getCpuLoad() const noexcept { return cpuLoad.load(); }
    /** The tempo used while the host gives none; the page may change it. */
    double getDefaultBPM() const noexcept { return defaultBPM.load(); }
    void setDefaultBPM (double bpm) noexcept { defaultBPM.store (bpm); }

    /** Audio thread: the position the current block read from the play head. */
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& getPositionInfo() const noexcept
    {
        return positionInfo;
    }

    TrackProperties getTrackProperties() const { return trackProperties; }

    /** The shared data folders, configuration and presets list. */
    Resources& getResources() noexcept { return *resources; }

    ModMatrix& getModMatrix() noexcept { return modMatrix; }
    const ModMatrix& getModMatrix() const noexcept { return modMatrix; }

    /** Added and removed on the message thread while no block runs. */
    ForwardListenerList<PresetListener> presetListeners;
    ForwardListenerList<BPMListener> bpmListeners;

  private:
    /** A preset handed to the audio thread, with its connections built beforehand so the
        audio thread only swaps them in. */
    struct PendingPreset
    {
        Preset preset;
        ModMatrix::PreparedMatrix matrix;
    };

    /** Runs on the message thread what other threads asked for: host display updates and
        freeing the matrix snapshots and the pending preset the audio thread let go. */
    class MessageThreadWork : private juce::Timer
    {
      public:
        explicit MessageThreadWork (Processor& owner);
        ~MessageThreadWork() override;
        void requestHostDisplayUpdate() noexcept { hostDisplayUpdateRequested.store (true); }

      private:
        void timerCallback() override;
        Processor& owner;
        std::atomic<bool> hostDisplayUpdateRequested{false};
    };

    void registerParameters (std::vector<std::unique_ptr<Parameter>> built);
    void takeQueuedPreset();
    void trackSampleRate();
    void trackTempoAndTransport();
    void restoreLastLoadedPreset (const juce::String& relativePath);

    std::optional<FileBackedPreset> lastLoadedPreset;
    std::map<juce::String, Parameter*> parameterMap;
    juce::SharedResourcePointer<Resources> resources;
    std::atomic<double> defaultBPM{defaultTempoBPM};
    std::atomic<double> currentBPM{defaultTempoBPM};
    std::atomic<double> lastSampleRate{48000.0};
    std::atomic<bool> isPlaying{false};
    std::atomic<PendingPreset*> queuedPreset{nullptr};
    // A pending preset the audio thread has loaded, freed on the message thread.
    std::atomic<PendingPreset*> takenPreset{nullptr};
    TrackProperties trackProperties;
    juce::AudioPlayHead* lastPlayHead = nullptr;
    juce::Optional<juce::AudioPlayHead::PositionInfo> positionInfo;
    // numerator << 32 | denominator of the last position's time signature; 0 without one.
    std::atomic<juce::uint64> timeSignature{0};

    ModMatrix modMatrix; // before the parameters, which read it
    juce::Array<Parameter*> parameters;
    juce::OwnedArray<Parameter> internalParameters;
    Parameter* bypassParameter = nullptr;

    BypassCrossfade bypass;

    juce::AudioProcessLoadMeasurer loadMeasurer;
    int preparedBlockSize = 0;
    std::atomic<float> cpuLoad{0.0f};

    MessageThreadWork messageThreadWork{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};
} // namespace palvex
