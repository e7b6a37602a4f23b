/*
 * Keeps one normalised 0..1 atomic as the parameter's value and derives the user, modulated and
 * DSP values from it through the active config when they are read. Changes go through setValue,
 * which snaps, stores and announces; the user, host and config setters wrap it with gestures and
 * host messages. An announcement calls the sync listeners at once and raises a flag that
 * timerCallback later turns into the deferred call. On the audio side the order is prepareToPlay,
 * then startBlock for each block, then getSmoothedValue, which fetches the DSP target once per
 * block.
 */
#include "framework/core/Parameter.h"

#include "framework/core/ApproximatelyEqual.h"
#include "framework/core/DisplayFunctions.h"
#include "framework/core/ValueRanges.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace palvex
{
namespace
{
// The normalised value is read on the audio thread and others at once, and JUCE's shared
// system generator has no lock: every thread draws from its own generator.
float nextJitterDraw() noexcept
{
    // fetch_add returns the old seed and moves it on in one step, so two threads that start
    // drawing together still get different seeds.
    static std::atomic<juce::int64> nextSeed{juce::Time::getHighResolutionTicks()};
    thread_local juce::Random random (nextSeed.fetch_add (0x5DEECE66DLL * 7919));
    return random.nextFloat();
}

juce::AudioProcessorParameterWithIDAttributes attributesFor (bool meta, bool automatable)
{
    return juce::AudioProcessorParameterWithIDAttributes()
        .withLabel ({})
        .withCategory (juce::AudioProcessorParameter::genericParameter)
        .withMeta (meta)
        .withAutomatable (automatable)
        .withInverted (false);
}

// Runs inside the constructor's initialiser list, so an empty list throws before the timer starts.
// Later code relies on at least one config: front(), the active-config lookup and the modulo in
// setConfig.
std::vector<ParameterConfig> checkedConfigs (std::vector<ParameterConfig> configs)
{
    if (configs.empty())
        throw std::invalid_argument ("A parameter needs at least one config");
    return configs;
}
} // namespace

// Members initialise in the order the header declares them, so uid and name must stay declared
// ahead of modTarget, which is built from both.
Parameter::Parameter (const juce::String& parameterUid, const juce::String& parameterName,
                      std::vector<ParameterConfig> parameterConfigs, bool isInternal, bool meta,
                      bool automatable, float initialJitter)
    : juce::RangedAudioParameter (juce::ParameterID (parameterUid), parameterName,
                                  attributesFor (meta, automatable)),
      configs (checkedConfigs (std::move (parameterConfigs))), internal (isInternal),
      uid (parameterUid.toStdString()),
      name (parameterName.toStdString()), modTarget{"param-" + uid, name, nullptr},
      jitter (initialJitter)
{
    value01.store (convertTo0to1 (configs.front().defaultValue));
    startTimer (timerIntervalMs);
}

// The timer must stop here: the Timer base is destroyed after the members, so a late tick could
// otherwise reach listeners and flags that are already gone.
Parameter::~Parameter() { stopTimer(); }

// The index needs no check because setConfig stores only reduced ones. The reference stays valid
// for the parameter's life, since configs is const, but it keeps naming the old config after a
// switch.
const ParameterConfig& Parameter::getActiveConfig() const noexcept
{
    return configs[(size_t)configIndex.load()];
}

const juce::NormalisableRange<float>& Parameter::getNormalisableRange() const
{
    return getActiveConfig().range;
}

// The conversions take the config as an argument: setConfig may run on another thread (a
// preset queued for the audio thread), so every call reads the active config once and does
// all its steps in it.
float Parameter::convertFrom0to1 (const ParameterConfig& config, float normalised) noexcept
{
    return config.range.convertFrom0to1 (limitValue (0.0f, 1.0f, normalised));
}

float Parameter::snap (const ParameterConfig& config, float userValue) noexcept
{
    return config.range.snapToLegalValue (userValue);
}

float Parameter::convertTo0to1 (const ParameterConfig& config, float userValue) noexcept
{
    const auto& range = config.range;
    // A single-entry choice has start == end: every value is that one entry.
    if (! (range.end > range.start))
        return 0.0f;
    return range.convertTo0to1 (limitValue (range.start, range.end, userValue));
}

float Parameter::convertTo0to1 (float userValue) const noexcept
{
    return convertTo0to1 (getActiveConfig(), userValue);
}

float Parameter::getValue() const { return limitValue (0.0f, 1.0f, value01.load()); }

float Parameter::getUserValue() const noexcept { return getUserValue (getActiveConfig()); }

float Parameter::getUserValue (const ParameterConfig& config) const noexcept
{
    return snap (config, convertFrom0to1 (config, value01.load()));
}

// Snapping happens in user units, so the value goes out and back: in a linear 0..10 range with
// interval 1, 0.34 becomes 3.4, then 3, then 0.3. If 0.3 is already stored, nothing is written or
// announced.
void Parameter::setValue (float newValue01)
{
    const auto& config = getActiveConfig();
    const auto snapped =
        convertTo0to1 (config, snap (config, convertFrom0to1 (config, newValue01)));
    if (std::abs (value01.load() - snapped) < changeThreshold)
        return;

    // Stored before the announcement, so a sync listener that reads the parameter gets the new
    // value.
    value01.store (snapped);
    valueChanged();
}

void Parameter::valueChanged()
{
    valueChangedFlag.store (true);
    listeners.call ([this] (Listener& l) { l.parameterChangedSync (this); });
}

float Parameter::getDefaultValue() const
{
    const auto& config = getActiveConfig();
    return convertTo0to1 (config, config.defaultValue);
}

juce::String Parameter::getName (int maximumStringLength) const
{
    if (maximumStringLength <= 0)
        return {};
    return juce::String::fromUTF8 (name.c_str()).substring (0, maximumStringLength);
}

juce::String Parameter::getLabel() const { return {}; }

juce::String Parameter::getParameterID() const { return juce::String::fromUTF8 (uid.c_str()); }

// An interval near zero means a continuous range, reported as 100 steps. Otherwise both ends
// count: 0..10 with interval 0.5 gives 20 + 1 = 21. Rounding absorbs a float quotient that lands
// just under a whole number.
int Parameter::getNumSteps() const
{
    const auto& range = getNormalisableRange();
    if (std::abs (range.interval) < changeThreshold)
        return 100;
    return (int)std::nearbyint ((std::max (range.end, range.start) - range.start) /
                                range.interval) +
           1;
}

bool Parameter::isDiscrete() const { return getActiveConfig().discrete; }

bool Parameter::isOrientationInverted() const { return false; }

bool Parameter::isAutomatable() const { return juce::RangedAudioParameter::isAutomatable(); }

juce::String Parameter::getText (float normalised, int) const
{
    const auto& config = getActiveConfig();
    const auto userValue = snap (config, convertFrom0to1 (config, normalised));

    if (config.displayFunction)
        return config.displayFunction (convertFrom0to1 (config, convertTo0to1 (config, userValue)))
            .toString();

    if (userValue == 0.0f)
        return "0";

    // Smaller values get more decimals: 0.05 asks for three, 0.5 for two, 5 for one and 12.4 for
    // none.
    const auto magnitude = std::abs (userValue);
    if (magnitude < 0.1f)
        return DisplayFunctions::fixedNotation (userValue, 3);
    if (magnitude < 1.0f)
        return DisplayFunctions::fixedNotation (userValue, 2);
    if (magnitude < 10.0f)
        return DisplayFunctions::fixedNotation (userValue, 1);
    // Ties go to even, as the default rounding mode does: 12.5 reads 12.
    return DisplayFunctions::fixedNotation (std::nearbyint (userValue), 0);
}

// Text without a number parses as 0 and is then clamped, so in a 20..200 range it gives 20,
// normalised 0. The result is not snapped here; setValue does that.
float Parameter::getValueForText (const juce::String& text) const
{
    const auto& config = getActiveConfig();
    if (config.textToValueFunction)
        return convertTo0to1 (config, config.textToValueFunction (text));
    return convertTo0to1 (config, (float)text.getDoubleValue());
}

void Parameter::setValueAndNotifyHost (float newValue01)
{
    if (std::abs (value01.load() - newValue01) < changeThreshold)
        return;

    setValue (newValue01);
    if (! internal)
        sendValueChangedMessageToListeners (value01.load());
}

void Parameter::startGesture()
{
    if (internal)
        return;

    beginChangeGesture();
    listeners.call ([this] (Listener& l) { l.gestureStartedSync (this); });
    gestureStartedFlag.store (true);
}

void Parameter::endGesture()
{
    if (internal)
        return;

    endChangeGesture();
    listeners.call ([this] (Listener& l) { l.gestureEndedSync (this); });
    gestureEndedFlag.store (true);
}

// The gesture brackets the value message, so the host hears begin, change, end in that order. It
// is sent even when the value stays put.
void Parameter::setUserValueAsUserAction (float userValue)
{
    startGesture();
    const auto normalised = convertTo0to1 (userValue);
    if (std::abs (value01.load() - normalised) >= changeThreshold)
    {
        setValue (normalised);
        if (! internal)
            sendValueChangedMessageToListeners (value01.load());
    }
    endGesture();
}

void Parameter::setConfig (int index)
{
    // The raw index is compared before it is reduced, as presets and the page rely on.
    if (index == configIndex.load())
        return;

    // Read before the index changes, because the same normalised number means another user value
    // in the new range.
    const auto userValue = getUserValue();
    const auto count = (std::uint64_t)configs.size();
    // A negative index wraps to unsigned 64 bits before the modulo. With 3 configs, 4 gives 1 and
    // -1 gives 0, as 2^64 - 1 divides by 3.
    configIndex.store ((int)((std::uint64_t) (std::int64_t)index % count));

    listeners.call ([this] (Listener& l) { l.configChanged (this); });

    setValue (convertTo0to1 (userValue));
    if (! internal)
        sendValueChangedMessageToListeners (value01.load());
}

// The first match wins when names repeat. Test for -1 before calling setConfig, which would reduce
// it to a real index.
int Parameter::findConfig (const std::string& configName) const noexcept
{
    for (size_t i = 0; i < configs.size(); ++i)
        if (configs[i].name == configName)
            return (int)i;
    return -1;
}

// The lock is only a mark: no setter in this class consults it.
void Parameter::setLocked (bool shouldBeLocked)
{
    locked.exchange (shouldBeLocked);
    listeners.call ([this] (Listener& l) { l.lockChanged (this); });
}

void Parameter::setJitter (float newJitter) noexcept { jitter.store (newJitter); }

Parameter::ParamState Parameter::getParamState (bool includeLock) const
{
    const auto& config = getActiveConfig();
    return {uid, getUserValue (config), config.name, getJitter(), includeLock && isLocked()};
}

float Parameter::getModUserValue (int) const { return getModUserValue (getActiveConfig()); }

float Parameter::getModUserValue (const ParameterConfig& config) const
{
    auto normalised = getValue();

    // The draw lies in 0..1 and is spread to both sides: with amount 0.1, a draw of 0.25 shifts
    // the value by -0.05. Each call draws anew, so repeated reads differ.
    if (const auto amount = jitter.load(); amount != 0.0f)
        normalised += (2.0f * nextJitterDraw() - 1.0f) * amount;

    if (modMatrix != nullptr)
        normalised =
            limitValue (0.0f, 1.0f, normalised + modMatrix->getTargetModulation (modTarget.id));

    return snap (config, convertFrom0to1 (config, normalised));
}

float Parameter::getProcessorValue (int) const
{
    const auto& config = getActiveConfig();
    const auto userValue = getModUserValue (config);
    const auto& convert = config.processorConversionFunction;
    return convert ? convert (userValue) : userValue;
}

void Parameter::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    // Widening the single-precision 0.01 first gives 479 steps at 48 kHz, not 480.
    smoother.reset ((int)std::floor ((double)smoothingTimeSeconds * sampleRate));
    smoother.setCurrentAndTargetValue (smoother.getTargetValue());

    smoothedBlock.setSize (1, std::max (0, samplesPerBlock));
    smoothedBlock.clear();
    numSmoothedSamples = 0;
    smoothedThisBlock = false;
}

// Clearing the flag defers the work to the first read; in a block where nobody reads, the smoother
// does not advance.
void Parameter::startBlock (int numSamples) noexcept
{
    numSamplesInBlock = numSamples;
    smoothedThisBlock = false;
}

float Parameter::getSmoothedValue (int sampleIndex)
{
    if (! smoothedThisBlock)
        fillSmoothedBlock();

    const auto index = juce::jlimit (0, std::max (0, numSamplesInBlock - 1), sampleIndex);
    if (index < numSmoothedSamples)
        return smoothedBlock.getReadPointer (0)[index];
    // Past the prepared size (a host that sends a larger block): the same line, computed.
    return blockStartValue + blockStep * (float)index;
}

void Parameter::fillSmoothedBlock()
{
    const auto target = getProcessorValue (0);
    // A new target restarts the full ramp from the current value, so an unchanged one must not be
    // set again.
    if (! approximatelyEqual (target, smoother.getTargetValue()))
        smoother.setTargetValue (target);

    const auto n = numSamplesInBlock;
    const auto start = smoother.getCurrentValue();
    if (n > 0)
        smoother.skip (n);
    const auto end = smoother.getCurrentValue();

    blockStartValue = start;
    // The block is one straight line even if the ramp ends inside it. With 479 ramp steps and 512
    // samples, a move from 0 to 1 steps by 1/512, and the next block starts at 1.
    blockStep = n > 0 ? (end - start) / (float)n : 0.0f;
    numSmoothedSamples = juce::jlimit (0, smoothedBlock.getNumSamples(), n);
    if (numSmoothedSamples > 0)
    {
        auto* samples = smoothedBlock.getWritePointer (0);
        samples[0] = start;
        for (int i = 1; i < numSmoothedSamples; ++i)
            samples[i] = samples[i - 1] + blockStep;
    }
    smoothedThisBlock = true;
}

void Parameter::timerCallback()
{
    // exchange clears the flag before the listeners run, so a change made during the call is
    // reported on the next tick.
    if (valueChangedFlag.exchange (false))
        listeners.call ([this] (Listener& l) { l.parameterChanged (this); });
    if (gestureStartedFlag.exchange (false))
        listeners.call ([this] (Listener& l) { l.gestureStarted (this); });
    if (gestureEndedFlag.exchange (false))
        listeners.call ([this] (Listener& l) { l.gestureEnded (this); });
}
} // namespace palvex
