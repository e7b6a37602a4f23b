#pragma once

#include "framework/core/ForwardListenerList.h"
#include "framework/core/ModTarget.h"
#include "framework/core/ModulationReader.h"
#include "framework/core/ParameterConfig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>
#include <vector>

namespace palvex
{
/** The framework's plugin parameter. The host sees a normalised value 0..1; inside, the value
    lives in the active one of several configs, each a user-unit range with its own texts and
    DSP conversion. On top it adds jitter, a lock, modulation and per-block smoothing.

    Changes are told twice: the "Sync" listener calls run at once on the changing thread (host,
    page or audio thread); the others run on the message thread from the parameter's own 33 ms
    timer, once per tick however many changes came in between. Listeners are added and removed
    on the message thread while no other thread notifies.
*/
class Parameter : public juce::RangedAudioParameter, private juce::Timer
{
  public:
    /** A parameter as a preset stores it. */
    struct ParamState
    {
        std::string uid;
        float value = 0.0f; // user value, in the units of the config named below
        std::string config;
        float jitter = 0.0f;
        bool locked = false;

        bool operator== (const ParamState&) const = default;
    };

    class Listener
    {
      public:
        virtual void parameterChanged (Parameter*) {}
        virtual void parameterChangedSync (Parameter*) {}
        virtual void configChanged (Parameter*) {}
        virtual void gestureStarted (Parameter*) {}
        virtual void gestureStartedSync (Parameter*) {}
        virtual void gestureEnded (Parameter*) {}
        virtual void gestureEndedSync (Parameter*) {}
        virtual void lockChanged (Parameter*) {}

      protected:
        ~Listener() = default;
    };

    static constexpr int timerIntervalMs = 33;
    static constexpr float changeThreshold = 1.0e-5f;
    static constexpr float smoothingTimeSeconds = 0.01f;

    /** Throws std::invalid_argument when configs is empty. */
    Parameter (const juce::String& uid, const juce::String& name,
               std::vector<ParameterConfig> configs, bool internal, bool meta, bool automatable,
               float jitter);
    ~Parameter() override;

    // The host's view.
    float getValue() const override;
    void setValue (float newValue01) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float value01, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override;
    juce::String getParameterID() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    /** The normalised value in user units, snapped to the active config's grid. */
    float getUserValue() const noexcept;
    /** User value to 0..1 in the active config: clamped to the range first. */
    float convertTo0to1 (float userValue) const noexcept;
    /** One user gesture around the change; the host is told unless the parameter is internal. */
    void setUserValueAsUserAction (float userValue);
    void setValueAndNotifyHost (float newValue01);
    /** Switches the active config (index reduced modulo the count), keeping the user value. */
    void setConfig (int index);
    void startGesture();
    void endGesture();
    /** Listeners hear lockChanged also when the lock stays as it was. */
    void setLocked (bool shouldBeLocked);
    void setJitter (float newJitter) noexcept;

    /** The user value with a fresh jitter draw and the modulation applied. */
    float getModUserValue (int voice) const;
    /** getModUserValue through the active config's DSP conversion. */
    float getProcessorValue (int voice) const;

    virtual void reset() {}
    /** Message thread, while no block runs: sizes the smoothing for the largest block. */
    virtual void prepareToPlay (double sampleRate, int samplesPerBlock);
    /** Audio thread, before each block. */
    void startBlock (int numSamples) noexcept;
    /** Audio thread: the smoothed DSP value at a sample of the current block. The first call
        of a block computes the whole block; later ones only read. */
    float getSmoothedValue (int sampleIndex);
    /** Announces a change of the value: parameterChangedSync now, parameterChanged later. */
    virtual void valueChanged();

    using juce::AudioProcessorParameter::addListener;
    using juce::AudioProcessorParameter::removeListener;
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The matrix whose modulation the parameter adds; null reads none. Set before audio runs. */
    void setModMatrix (const ModulationReader* matrix) noexcept { modMatrix = matrix; }

    const ParameterConfig& getActiveConfig() const noexcept;
    int getConfigIndex() const noexcept { return configIndex.load(); }
    /** The index of the config with that name, or -1. */
    int findConfig (const std::string& configName) const noexcept;
    bool isLocked() const noexcept { return locked.load(); }
    float getJitter() const noexcept { return jitter.load(); }
    ParamState getParamState (bool includeLock) const;

    const std::vector<ParameterConfig> configs;
    const bool internal;
    const std::string uid;
    const std::string name;
    ModTarget modTarget;

  private:
    void timerCallback() override;
    static float convertFrom0to1 (const ParameterConfig& config, float value01) noexcept;
    static float snap (const ParameterConfig& config, float userValue) noexcept;
    static float convertTo0to1 (const ParameterConfig& config, float userValue) noexcept;
    float getUserValue (const ParameterConfig& config) const noexcept;
    float getModUserValue (const ParameterConfig& config) const;
    void fillSmoothedBlock();

    std::atomic<int> configIndex{0};
    std::atomic<float> value01{0.0f};
    ForwardListenerList<Listener> listeners;
    std::atomic<bool> locked{false};

    // Audio side: prepareToPlay sizes them while no block runs.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    juce::AudioBuffer<float> smoothedBlock;
    double sampleRate = 0.0;
    int numSamplesInBlock = 0;
    int numSmoothedSamples = 0;
    float blockStartValue = 0.0f, blockStep = 0.0f;
    bool smoothedThisBlock = false;

    std::atomic<bool> valueChangedFlag{false};
    std::atomic<bool> gestureStartedFlag{false};
    std::atomic<bool> gestureEndedFlag{false};

    const ModulationReader* modMatrix = nullptr;
    std::atomic<float> jitter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Parameter)
};
} // namespace palvex
