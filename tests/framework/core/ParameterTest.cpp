/*
 * Pins down how a Parameter stores a normalised 0..1 value, shows it in the units of its active
 * config and passes changes on to listeners, the host, preset state and audio blocks. The tests
 * build parameters through makeParameter, drive them through the setters, then read back the
 * value, a Counter or the messages a Host heard. Sync callbacks can be checked straight after the
 * call that causes them, while the async ones arrive only once the message loop is pumped.
 * Smoothed values belong to a block, so startBlock comes before they are read.
 */
#include "framework/core/Parameter.h"

#include "framework/core/DisplayFunctions.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using palvex::Parameter;
using palvex::ParameterConfig;

namespace
{
// The start, end, interval and default are in user units, not 0..1. An interval of 0 leaves the
// range continuous, and the fixed skew of 1 keeps the mapping to 0..1 linear, so expected values
// can be worked out by plain division.
ParameterConfig rangeConfig (float start, float end, float interval, float defaultValue = 0.0f,
                             std::string name = "default")
{
    ParameterConfig config;
    config.range = {start, end, interval, 1.0f};
    config.defaultValue = defaultValue;
    config.name = std::move (name);
    return config;
}

// Gives a braced list of configs a definite vector type at the call. The reference binds to a
// temporary that dies with the full expression, so the contents are moved out into the returned
// vector.
std::vector<ParameterConfig> configsOf (std::vector<ParameterConfig>&& configs)
{
    return std::move (configs);
}

// The fixed arguments after internal make the parameter non-meta, automatable and free of jitter,
// so a test sees randomness only if it calls setJitter.
std::unique_ptr<Parameter> makeParameter (std::vector<ParameterConfig> configs,
                                          bool internal = false, const char* uid = "p")
{
    return std::make_unique<Parameter> (uid, "a parameter", std::move (configs), internal, false,
                                        true, 0.0f);
}

// Always ends up with the uid "p", which is why the modulation tests address this parameter as
// "param-p".
std::unique_ptr<Parameter> makeParameter (ParameterConfig config, bool internal = false)
{
    std::vector<ParameterConfig> configs;
    configs.push_back (std::move (config));
    return makeParameter (std::move (configs), internal);
}

// Counts every listener call; the sync ones may come from any thread.
struct Counter final : Parameter::Listener
{
    std::atomic<int> changed{0}, changedSync{0}, configChangedCount{0}, started{0}, startedSync{0},
        ended{0}, endedSync{0}, lockChangedCount{0};
    // Optional hook that runs inside the parameter's own callback, so a test can look at the
    // parameter halfway through setConfig. It is checked before use because calling an empty
    // std::function throws.
    std::function<void (Parameter*)> onConfigChanged;

    void parameterChanged (Parameter*) override { ++changed; }
    void parameterChangedSync (Parameter*) override { ++changedSync; }
    void configChanged (Parameter* p) override
    {
        ++configChangedCount;
        if (onConfigChanged)
            onConfigChanged (p);
    }
    void gestureStarted (Parameter*) override { ++started; }
    void gestureStartedSync (Parameter*) override { ++startedSync; }
    void gestureEnded (Parameter*) override { ++ended; }
    void gestureEndedSync (Parameter*) override { ++endedSync; }
    void lockChanged (Parameter*) override { ++lockChangedCount; }
};

// A plain JUCE processor standing in for the host: it owns the parameter and records the
// gestures and value messages a host would receive.
struct Host final : juce::AudioProcessor, juce::AudioProcessorListener
{
    // Kept in order of arrival, because the gesture tests check that a value message falls between
    // its "begin" and "end".
    std::vector<std::string> heard;

    Host() { addListener (this); }
    ~Host() override { removeListener (this); }

    Parameter& add (std::unique_ptr<Parameter> parameter)
    {
        // The reference is taken before release() empties the pointer. addParameter takes
        // ownership, so the returned reference is valid for as long as the Host lives.
        auto& p = *parameter;
        addParameter (parameter.release());
        return p;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override
    {
        // Three decimals turn the float into text that can be compared exactly. Changes smaller
        // than that look the same here, so a test must count the messages to notice a repeated
        // one.
        heard.push_back ("value " + juce::String (value, 3).toStdString());
    }
    void audioProcessorChanged (juce::AudioProcessor*,
                                const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        heard.push_back ("begin");
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        heard.push_back ("end");
    }

    // The remaining overrides satisfy AudioProcessor's pure virtual functions with the plainest
    // answers; the tests never run audio through the host.
    const juce::String getName() const override { return "host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// On a 0..1 range the normalised and user values coincide. 0.3 / 0.25 is 1.2 steps, which rounds
// to 1 and gives 0.25, and 2.0 is clamped to the end of the range.
TEST (ParameterValue, SnapsToTheActiveConfigsGrid)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.25f));
    p->setValue (0.3f);
    EXPECT_EQ (p->getValue(), 0.25f);
    EXPECT_EQ (p->getUserValue(), 0.25f);

    p->setValue (2.0f);
    EXPECT_EQ (p->getUserValue(), 1.0f);
    // A NaN answers false to every ordered comparison, so it can slip through a plain clamp; here
    // it has to end as 0 and not be stored.
    p->setValue (std::nanf (""));
    EXPECT_EQ (p->getUserValue(), 0.0f);
}

// The starting value is in user units and comes from the first config, while getDefaultValue is
// normalised and follows the active config: 2.5 of 0..10 is 0.25, and 50 of 0..100 is 0.5.
TEST (ParameterValue, StartsAtTheFirstConfigsDefault)
{
    auto p = makeParameter (configsOf (
        {rangeConfig (0.0f, 10.0f, 0.0f, 2.5f), rangeConfig (0.0f, 100.0f, 0.0f, 50.0f, "wide")}));
    EXPECT_FLOAT_EQ (p->getUserValue(), 2.5f);
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.25f);
    p->setConfig (1);
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.5f);
}

// The range has no interval, so it is the threshold and not snapping that swallows the first
// change. A move of 0.9e-5 is dropped without storing or telling anything, and one of 2.0e-5 goes
// through.
TEST (ParameterValue, ChangesBelowTheThresholdAreIgnored)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f, 0.5f));
    Counter counter;
    p->addListener (&counter);

    p->setValue (0.5f + 0.9e-5f);
    EXPECT_EQ (p->getValue(), 0.5f);
    EXPECT_EQ (counter.changedSync.load(), 0);

    p->setValue (0.5f + 2.0e-5f);
    EXPECT_EQ (counter.changedSync.load(), 1);
    // The counter is declared after the parameter and so is destroyed before it; without this line
    // the parameter would be left with a dangling listener pointer.
    p->removeListener (&counter);
}

struct StepsCase
{
    float start, end, interval;
    int steps;
};

class ParameterSteps : public ::testing::TestWithParam<StepsCase>
{
};

// The count is the range divided by the interval, rounded with ties to even, plus one for the
// starting point: 24 / 1 + 1 = 25 for -12..12, and 2.5 rounds to 2 and gives 3.
TEST_P (ParameterSteps, CountTheGridPoints)
{
    const auto& c = GetParam();
    auto p = makeParameter (rangeConfig (c.start, c.end, c.interval));
    EXPECT_EQ (p->getNumSteps(), c.steps);
}

// The first two cases have no interval or one too fine to count, and both report a fixed 100
// steps, not infinity or a million.
INSTANTIATE_TEST_SUITE_P (Ranges, ParameterSteps,
                          ::testing::Values (StepsCase{0.0f, 1.0f, 0.0f, 100},
                                             StepsCase{0.0f, 1.0f, 0.000001f, 100},
                                             StepsCase{0.0f, 1.0f, 0.1f, 11},
                                             StepsCase{0.0f, 1.0f, 1.0f, 2},
                                             StepsCase{-12.0f, 12.0f, 1.0f, 25},
                                             StepsCase{0.0f, 2.5f, 1.0f, 3},   // 2.5 ties to 2
                                             StepsCase{0.0f, 3.5f, 1.0f, 5})); // 3.5 ties to 4

// A switch carries over the user value and not the normalised one: 80 of 0..100 becomes 50 of
// 0..50, because 80 is clamped to the new end.
TEST (ParameterConfigs, SwitchingKeepsTheUserValueClampedAndSnapped)
{
    auto p = makeParameter (configsOf ({rangeConfig (0.0f, 100.0f, 0.0f, 80.0f),
                                        rangeConfig (0.0f, 50.0f, 0.0f, 0.0f, "half"),
                                        rangeConfig (0.0f, 100.0f, 25.0f, 0.0f, "coarse")}));
    Counter counter;
    // Starts outside 0..1, so a callback that never ran cannot be mistaken for one that saw a real
    // value.
    float valueSeenInCallback = -1.0f;
    counter.onConfigChanged = [&] (Parameter* changed)
    { valueSeenInCallback = changed->getValue(); };
    p->addListener (&counter);

    p->setConfig (1);
    EXPECT_EQ (p->getConfigIndex(), 1);
    EXPECT_FLOAT_EQ (p->getUserValue(), 50.0f);
    // configChanged runs before the value is normalised in the new config.
    EXPECT_FLOAT_EQ (valueSeenInCallback, 0.8f);

    // Sets up a value that lies off the coarse grid: 40 / 25 = 1.6 steps, which rounds to 2, so
    // the switch to config 2 must land on 50.
    p->setConfig (0);
    p->setValue (p->convertTo0to1 (40.0f));
    p->setConfig (2);
    EXPECT_FLOAT_EQ (p->getUserValue(), 50.0f);
    EXPECT_EQ (p->getActiveConfig().name, "coarse");
    EXPECT_EQ (counter.configChangedCount.load(), 3);

    // Asking for the index that is already active changes nothing and tells nobody, so the count
    // stays at the three real switches.
    p->setConfig (2);
    EXPECT_EQ (counter.configChangedCount.load(), 3);
    p->removeListener (&counter);
}

// Config "a" (0..100 in steps of 10) converts from 0..1 through a function that can switch the
// parameter to config "b" (0..1 in steps of 0.25) in the middle of a call, at the moment a
// preset on the audio thread might: every call must still do all its steps in one config.
struct ConfigSwitchedMidCall : ::testing::Test
{
    // This pointer and the flag below must be declared before owned, since members are initialised
    // in order and the lambdas in its config read both. The flag is thus already false while the
    // parameter is being built, and the pointer is filled in only by the constructor body.
    Parameter* parameter = nullptr;
    bool switchInNextConversion = false;
    std::unique_ptr<Parameter> owned = makeParameter (configsOf ({switchingConfig(), other()}));

    ConfigSwitchedMidCall() { parameter = owned.get(); }

    // Calls operation in config "a" at user value 50, switching to "b" during its first
    // conversion from 0..1.
    template <typename Operation> auto callWhileSwitching (Operation&& operation)
    {
        // The setup runs before the flag is raised, so its own conversions cannot use up the
        // switch. Value 0.5 is 50 in config "a", which lies on its grid of tens.
        parameter->setConfig (0);
        parameter->setValue (0.5f);
        switchInNextConversion = true;
        auto result = operation (*parameter);
        // The conversion clears the flag when it switches. If it is still set, the operation never
        // went through 0..1 conversion and the test would have proved nothing.
        EXPECT_FALSE (switchInNextConversion) << "the operation converted nothing";
        EXPECT_EQ (parameter->getActiveConfig().name, "b");
        return result;
    }

  private:
    ParameterConfig switchingConfig()
    {
        ParameterConfig config;
        config.range = juce::NormalisableRange<float> (
            0.0f, 100.0f,
            [this] (float start, float end, float x)
            {
                // exchange lowers the flag before setConfig runs, so a conversion made during the
                // switch cannot start a second one.
                if (std::exchange (switchInNextConversion, false))
                    parameter->setConfig (1);
                return start + (end - start) * x;
            },
            [] (float start, float end, float v) { return (v - start) / (end - start); },
            [] (float, float, float v) { return 10.0f * std::round (v / 10.0f); });
        // The prefix shows which config produced a text. The processor conversions are told apart
        // by size: 50 becomes 100 through this config but would become 1050 through "b".
        config.displayFunction = [] (float v) {
            return palvex::DisplayValue{"a:" + juce::String (v), {}};
        };
        config.processorConversionFunction = [] (float v) { return v * 2.0f; };
        config.name = "a";
        return config;
    }

    static ParameterConfig other()
    {
        auto config = rangeConfig (0.0f, 1.0f, 0.25f, 0.0f, "b");
        config.displayFunction = [] (float v) {
            return palvex::DisplayValue{"b:" + juce::String (v), {}};
        };
        config.processorConversionFunction = [] (float v) { return v + 1000.0f; };
        return config;
    }
};

// 0.37 is 37 in config "a" and snaps to 40. A call that picked up "b" after the conversion would
// betray itself by the prefix or by a value from the wrong grid.
TEST_F (ConfigSwitchedMidCall, TextIsTheOldConfigsThroughout)
{
    EXPECT_EQ (callWhileSwitching ([] (Parameter& p) { return p.getText (0.37f, 0); }),
               juce::String ("a:40"));
}

// Config "b" is active by the time the value is read, yet 0.4 is not on its 0.25 grid: the result
// worked out in "a" is stored whole and is not snapped again.
TEST_F (ConfigSwitchedMidCall, SetValueStoresAValueOfOneConfig)
{
    callWhileSwitching (
        [] (Parameter& p)
        {
            p.setValue (0.37f);
            // callWhileSwitching keeps the result in a variable, which cannot be void, so an
            // operation without a result returns a dummy.
            return 0;
        });
    EXPECT_FLOAT_EQ (parameter->getValue(), 0.4f); // 37 snapped to 40 of 0..100
}

TEST_F (ConfigSwitchedMidCall, ProcessorValueConvertsTheOldConfigsValue)
{
    EXPECT_FLOAT_EQ (callWhileSwitching ([] (Parameter& p) { return p.getProcessorValue (0); }),
                     100.0f);
}

// The name and the value must be taken from the same config. 50 lies far outside the 0..1 of "b",
// so a state naming "b" with this value would describe a setting that cannot exist.
TEST_F (ConfigSwitchedMidCall, PresetStateNamesTheConfigOfItsValue)
{
    const auto state = callWhileSwitching ([] (Parameter& p) { return p.getParamState (false); });
    EXPECT_EQ (state.config, "a");
    EXPECT_FLOAT_EQ (state.value, 50.0f);
}

struct IndexCase
{
    // The field told says whether configChanged is expected, which is separate from whether the
    // active index really moves.
    int numConfigs, activeBefore, requested, activeAfter;
    bool told;
};

class ParameterConfigIndex : public ::testing::TestWithParam<IndexCase>
{
};

// The requested index is first compared as it stands with the active one, and only then reduced
// modulo the number of configs as an unsigned 64-bit value. So -1 becomes 2^64 - 1, which is index
// 1 of two configs but index 0 of three. Requesting 2 of two configs while 0 is active reduces to
// 0 again, yet listeners are told because 2 differs from 0.
TEST_P (ParameterConfigIndex, ComparesTheRawIndexAndReducesItAsUnsigned64Bits)
{
    const auto& c = GetParam();
    std::vector<ParameterConfig> configs;
    for (int i = 0; i < c.numConfigs; ++i)
        configs.push_back (rangeConfig (0.0f, 1.0f, 0.0f, 0.5f, "c" + std::to_string (i)));
    auto p = makeParameter (std::move (configs));
    // Done before the counter is added, so that this switch is not counted.
    p->setConfig (c.activeBefore);

    Counter counter;
    p->addListener (&counter);
    p->setConfig (c.requested);
    EXPECT_EQ (p->getConfigIndex(), c.activeAfter);
    EXPECT_EQ (counter.configChangedCount.load(), c.told ? 1 : 0);
    EXPECT_FLOAT_EQ (p->getUserValue(), 0.5f);
    p->removeListener (&counter);
}

INSTANTIATE_TEST_SUITE_P (
    Indices, ParameterConfigIndex,
    ::testing::Values (IndexCase{2, 0, -1, 1, true}, IndexCase{3, 0, -1, 0, true},
                       IndexCase{2, 0, 2, 0, true}, IndexCase{2, 1, 1, 1, false},
                       IndexCase{3, 0, 5, 2, true}, IndexCase{3, 1, -2, 2, true}));

TEST (ParameterConfigs, FindsConfigsByExactName)
{
    auto p = makeParameter (configsOf (
        {rangeConfig (0.0f, 1.0f, 0.0f, 0.0f), rangeConfig (0.0f, 2.0f, 0.0f, 0.0f, "Wide")}));
    EXPECT_EQ (p->findConfig ("default"), 0);
    EXPECT_EQ (p->findConfig ("Wide"), 1);
    // Case matters, and -1 means no match. A caller has to check for it before calling setConfig,
    // which accepts -1 as an index and with these two configs would select "Wide".
    EXPECT_EQ (p->findConfig ("wide"), -1);
}

struct TextCase
{
    float userValue;
    const char* text;
};

class ParameterTextWithoutDisplay : public ::testing::TestWithParam<TextCase>
{
};

// Without a display function the number of decimals shrinks as the magnitude grows: three at 0.05,
// two at 0.5, one at 2 and none from 12.5 on, while zero is a bare "0". The sign plays no part in
// the choice. 12.5 is 0.5625 of this range, which a float holds exactly, so the tie survives the
// trip through 0..1 and goes to the even 12.
TEST_P (ParameterTextWithoutDisplay, UsesDecimalsByMagnitudeAndTiesToEven)
{
    auto p = makeParameter (rangeConfig (-100.0f, 100.0f, 0.0f));
    EXPECT_EQ (p->getText (p->convertTo0to1 (GetParam().userValue), 0), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P (Values, ParameterTextWithoutDisplay,
                          ::testing::Values (TextCase{0.0f, "0"}, TextCase{0.05f, "0.050"},
                                             TextCase{-0.05f, "-0.050"}, TextCase{0.5f, "0.50"},
                                             TextCase{2.0f, "2.0"}, TextCase{12.5f, "12"},
                                             TextCase{13.5f, "14"}, TextCase{-42.0f, "-42"}));

// The default stays at 0 dB, which is why the untouched parameter reads "0.00db".
ParameterConfig decibelConfig()
{
    auto config = rangeConfig (-60.0f, 12.0f, 0.01f);
    config.displayFunction = palvex::DisplayFunctions::dbDisplay;
    config.textToValueFunction = palvex::DisplayFunctions::dbInput;
    return config;
}

TEST (ParameterText, JoinsValueAndSuffixWithoutASeparator)
{
    auto p = makeParameter (decibelConfig());
    EXPECT_EQ (p->getText (p->convertTo0to1 (-3.5f), 0), "-3.50db");
    // Normalised 0 is the bottom of the range, -60, and is shown as silence and not as a number.
    EXPECT_EQ (p->getText (0.0f, 0), "-inf");
    EXPECT_EQ (p->getCurrentValueAsText(), "0.00db");
}

// The text is read in user units and then normalised, so "-6" becomes (-6 + 60) / 72 = 0.75. A
// unit after the number is accepted, and "-inf" and "nan" both end at the bottom of the range.
TEST (ParameterText, TypedTextBecomesTheNormalisedValue)
{
    auto p = makeParameter (decibelConfig());
    EXPECT_FLOAT_EQ (p->getValueForText ("-6"), p->convertTo0to1 (-6.0f));
    EXPECT_FLOAT_EQ (p->getValueForText ("-6 dB"), p->convertTo0to1 (-6.0f));
    EXPECT_EQ (p->getValueForText ("-inf"), 0.0f);
    EXPECT_EQ (p->getValueForText ("nan"), 0.0f);

    auto plain = makeParameter (rangeConfig (-10.0f, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ (plain->getValueForText ("5"), 0.75f);
    // Text with no number in it counts as 0, which is the middle of -10..10, and 99 is clamped to
    // the end.
    EXPECT_FLOAT_EQ (plain->getValueForText ("words"), 0.5f);
    EXPECT_FLOAT_EQ (plain->getValueForText ("99"), 1.0f);
}

TEST (ParameterAttributes, AreTheDeclaredOnes)
{
    // Called directly, since makeParameter fixes these arguments: after the configs come internal,
    // meta, automatable and jitter. The values differ from the ones makeParameter passes, so a
    // swapped pair would show.
    auto p = std::make_unique<Parameter> ("outputGain", "gain", configsOf ({decibelConfig()}),
                                          false, true, false, 0.25f);
    EXPECT_EQ (p->getParameterID(), "outputGain");
    EXPECT_EQ (p->getName (100), "gain");
    EXPECT_EQ (p->getName (2), "ga");
    EXPECT_EQ (p->getName (0), "");
    EXPECT_EQ (p->getLabel(), "");
    EXPECT_TRUE (p->isMetaParameter());
    EXPECT_FALSE (p->isAutomatable());
    EXPECT_FALSE (p->isOrientationInverted());
    EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_EQ (p->modTarget.id, "param-outputGain");
    EXPECT_EQ (p->modTarget.name, "gain");
    EXPECT_EQ (p->modTarget.matrix, nullptr);
    EXPECT_EQ (p->getJitter(), 0.25f);
    // At least one config is required, because the starting value is taken from the first.
    EXPECT_THROW (Parameter ("x", "x", {}, false, false, true, 0.0f), std::invalid_argument);
}

// The gesture wraps the setter whether or not the value moves. Setting 0.5 again sends "begin" and
// "end" with nothing between them, while 0.75 puts one value message inside the pair.
TEST (ParameterGestures, UnchangedValueStillOpensAndClosesTheGesture)
{
    Host host;
    auto& p = host.add (makeParameter (rangeConfig (0.0f, 1.0f, 0.0f, 0.5f)));
    Counter counter;
    p.addListener (&counter);

    p.setUserValueAsUserAction (0.5f);
    EXPECT_EQ (host.heard, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ (counter.startedSync.load(), 1);
    EXPECT_EQ (counter.endedSync.load(), 1);
    EXPECT_EQ (counter.changedSync.load(), 0);

    p.setUserValueAsUserAction (0.75f);
    EXPECT_EQ (host.heard,
               (std::vector<std::string>{"begin", "end", "begin", "value 0.750", "end"}));
    EXPECT_EQ (counter.changedSync.load(), 1);
    p.removeListener (&counter);
}

// Being internal silences the host completely, and the gesture callbacks of its own listeners too;
// only value and config changes still reach them.
TEST (ParameterGestures, InternalParametersTellOnlyTheirOwnListeners)
{
    Host host;
    auto& p = host.add (makeParameter (
        configsOf ({rangeConfig (0.0f, 1.0f, 0.0f), rangeConfig (0.0f, 2.0f, 0.0f, 0.0f, "b")}),
        true));
    Counter counter;
    p.addListener (&counter);

    p.setUserValueAsUserAction (0.5f);
    p.setValueAndNotifyHost (0.25f);
    p.setConfig (1);
    p.startGesture();
    p.endGesture();

    EXPECT_TRUE (host.heard.empty());
    EXPECT_EQ (counter.startedSync.load(), 0);
    EXPECT_EQ (counter.endedSync.load(), 0);
    // The three changes are 0 to 0.5, 0.5 to 0.25, and the config switch, where user value 0.25
    // becomes 0.125 of 0..2.
    EXPECT_EQ (counter.changedSync.load(), 3);
    EXPECT_EQ (counter.configChangedCount.load(), 1);
    p.removeListener (&counter);
}

// The second call moves the value by only 1.0e-6, below the threshold, so the host hears nothing.
// The switch keeps user value 0.5, which is 0.25 of 0..2, so the host gets a new normalised value
// although the user sees none.
TEST (ParameterGestures, HostIsToldOfValueAndConfigChanges)
{
    Host host;
    auto& p = host.add (makeParameter (
        configsOf ({rangeConfig (0.0f, 1.0f, 0.0f), rangeConfig (0.0f, 2.0f, 0.0f, 0.0f, "b")})));
    p.setValueAndNotifyHost (0.5f);
    p.setValueAndNotifyHost (0.5f + 1.0e-6f);
    p.setConfig (1);
    EXPECT_EQ (host.heard, (std::vector<std::string>{"value 0.500", "value 0.250"}));
}

// lockChanged comes with each setLocked call, even one that repeats the state. The lock does not
// stop setValue, so code that has to respect it must ask isLocked itself.
TEST (ParameterLock, EveryCallIsToldAndNoSetterIsStopped)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f));
    Counter counter;
    p->addListener (&counter);
    p->setLocked (true);
    p->setLocked (true);
    EXPECT_TRUE (p->isLocked());
    EXPECT_EQ (counter.lockChangedCount.load(), 2);

    p->setValue (0.5f);
    EXPECT_EQ (p->getValue(), 0.5f);
    p->removeListener (&counter);
}

// The state holds the value in user units with the name of its config. The flag decides whether
// the lock is included: with false the state says unlocked although the parameter is locked.
TEST (ParameterState, HoldsWhatAPresetStores)
{
    auto p = makeParameter (configsOf (
        {rangeConfig (0.0f, 1.0f, 0.0f), rangeConfig (0.0f, 10.0f, 1.0f, 0.0f, "steps")}));
    p->setConfig (1);
    p->setValue (p->convertTo0to1 (7.0f));
    p->setJitter (0.125f);
    p->setLocked (true);

    EXPECT_EQ (p->getParamState (true), (Parameter::ParamState{"p", 7.0f, "steps", 0.125f, true}));
    EXPECT_EQ (p->getParamState (false),
               (Parameter::ParamState{"p", 7.0f, "steps", 0.125f, false}));
}

// A fixed matrix standing in for the modulation matrix of a later layer.
struct FixedModulation final : palvex::ModulationReader
{
    // Answers for this one target and gives 0 for any other id. The amount is in normalised units.
    std::string id;
    float amount = 0.0f;
    float getTargetModulation (const std::string& targetID) const noexcept override
    {
        return targetID == id ? amount : 0.0f;
    }
};

// Repeated with exact comparison, because a stray random offset might not show in a single
// reading.
TEST (ParameterModulation, WithoutJitterOrMatrixTheModValueIsTheUserValue)
{
    auto p = makeParameter (rangeConfig (0.0f, 10.0f, 0.5f, 3.0f));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p->getModUserValue (0), p->getUserValue());
}

// A jitter of 0.1 is 1 unit of 0..10, so around 9.5 the values run from 8.5 up to the end, where
// they are clamped. The lower bound allows for rounding, and the count of distinct values shows
// that the jitter really varies.
TEST (ParameterModulation, JitterStaysWithinItsAmountAndTheRange)
{
    auto p = makeParameter (rangeConfig (0.0f, 10.0f, 0.0f, 9.5f));
    p->setJitter (0.1f);
    std::set<float> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const auto v = p->getModUserValue (0);
        EXPECT_GE (v, 8.5f - 1.0e-4f);
        EXPECT_LE (v, 10.0f);
        seen.insert (v);
    }
    EXPECT_GT (seen.size(), 100u);
}

TEST (ParameterModulation, AddsTheMatrixTargetInNormalisedUnits)
{
    auto p = makeParameter (rangeConfig (0.0f, 10.0f, 0.0f, 5.0f));
    FixedModulation matrix;
    matrix.id = "param-p";
    matrix.amount = 0.25f;

    EXPECT_FLOAT_EQ (p->getModUserValue (0), 5.0f);
    p->setModMatrix (&matrix);
    EXPECT_FLOAT_EQ (p->getModUserValue (0), 7.5f);
    matrix.amount = 0.9f;
    EXPECT_FLOAT_EQ (p->getModUserValue (0), 10.0f);
    matrix.id = "param-other";
    EXPECT_FLOAT_EQ (p->getModUserValue (0), 5.0f);
}

// The conversion receives the user value 4 and not the normalised 0.4, hence 16. Without a
// conversion function the user value passes through unchanged.
TEST (ParameterModulation, ProcessorValueGoesThroughTheConversion)
{
    auto config = rangeConfig (0.0f, 10.0f, 0.0f, 4.0f);
    config.processorConversionFunction = [] (float v) { return v * v; };
    auto p = makeParameter (std::move (config));
    EXPECT_FLOAT_EQ (p->getProcessorValue (0), 16.0f);
    EXPECT_FLOAT_EQ (makeParameter (rangeConfig (0.0f, 10.0f, 0.0f, 4.0f))->getProcessorValue (0),
                     4.0f);
}

// Runs blocks of one sample after a jump and counts them until the ramp arrives.
int rampLengthAfterJump (double sampleRate)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f));
    p->prepareToPlay (sampleRate, 1);
    p->startBlock (1);
    EXPECT_EQ (p->getSmoothedValue (0), 0.0f);

    p->setValue (1.0f);
    // Sample 0 of a ramp still has the old value, so block k shows the ramp after k samples and
    // the first block to read 1 gives its length. The limit lies well above the longest expected
    // ramp; a ramp that never arrives returns -1.
    for (int block = 0; block < 5000; ++block)
    {
        p->startBlock (1);
        if (p->getSmoothedValue (0) == 1.0f)
            return block;
    }
    return -1;
}

// A time of 0.01 held as a float is slightly less than 0.01, so widened to double and multiplied
// by 48000 it gives just under 480, which truncates to 479. Working the time out in double
// precision would make each ramp one sample longer.
TEST (ParameterSmoothing, RampLengthWidensTheSinglePrecisionTime)
{
    EXPECT_EQ (rampLengthAfterJump (44100.0), 440);
    EXPECT_EQ (rampLengthAfterJump (48000.0), 479);
    EXPECT_EQ (rampLengthAfterJump (96000.0), 959);
}

// At 48000 the ramp lasts 479 samples, less than a block of 512, so the smoother reaches its
// target within one block. The block itself is a straight line over all 512 samples, and sample
// 511 is therefore still one step short of the target.
TEST (ParameterSmoothing, BlockRunsLinearlyFromTheOldValueTowardsTheNew)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f, 0.2f));
    p->prepareToPlay (48000.0, 512);
    // The smoother starts at 0, so the first block ramps to the value.
    p->startBlock (512);
    EXPECT_EQ (p->getSmoothedValue (0), 0.0f);
    p->startBlock (512);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (0), 0.2f);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (511), 0.2f);

    p->setValue (0.8f);
    p->startBlock (512);
    const auto step = (0.8f - 0.2f) / 512.0f;
    // 7 * 73 is 511, so these steps touch both the first and the last sample of the block.
    for (int i = 0; i < 512; i += 73)
        EXPECT_NEAR (p->getSmoothedValue (i), 0.2f + step * (float)i, 1.0e-5f) << i;
    EXPECT_NEAR (p->getSmoothedValue (511), 0.2f + step * 511.0f, 1.0e-5f);

    // The value changed again mid-block: the block is computed once and only read afterwards.
    p->setValue (0.0f);
    EXPECT_NEAR (p->getSmoothedValue (0), 0.2f, 1.0e-6f);

    p->startBlock (512);
    // The new block carries on from 0.8, where the previous one was heading, so there is no jump
    // between blocks although the value was set to 0 in the meantime.
    EXPECT_NEAR (p->getSmoothedValue (0), 0.8f, 1.0e-5f);
    EXPECT_NEAR (p->getSmoothedValue (511), 0.8f - 0.8f * 511.0f / 512.0f, 1.0e-4f);
}

// The slope follows the real block length of 4096 and not the 64 that were prepared. Indices
// outside the block are clamped: -3 reads sample 0 and 99999 reads sample 4095.
TEST (ParameterSmoothing, BlocksLargerThanPreparedStayInBounds)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f, 0.5f));
    p->prepareToPlay (48000.0, 64);
    p->startBlock (4096);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (-3), 0.0f);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (63), 0.5f * 63.0f / 4096.0f);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (4000), 0.5f * 4000.0f / 4096.0f);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (99999), 0.5f * 4095.0f / 4096.0f);
    p->startBlock (4096);
    EXPECT_FLOAT_EQ (p->getSmoothedValue (4000), 0.5f);

    // Without prepareToPlay there is no ramp from 0: the current value is returned at once.
    auto unprepared = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f, 0.25f));
    unprepared->startBlock (128);
    EXPECT_FLOAT_EQ (unprepared->getSmoothedValue (100), 0.25f);
}

// Sync callbacks count each change, while the timer gathers what happened since its last tick into
// one async call. The Host is needed because JUCE gestures belong to a parameter attached to a
// processor.
TEST (ParameterListeners, SyncCallsPerChangeAsyncOncePerTick)
{
    Host host;
    auto* p = &host.add (makeParameter (rangeConfig (0.0f, 1.0f, 0.0f)));
    Counter counter;
    p->addListener (&counter);

    p->setValue (0.25f);
    p->setValue (0.5f);
    p->startGesture();
    p->endGesture();
    EXPECT_EQ (counter.changedSync.load(), 2);
    EXPECT_EQ (counter.changed.load(), 0);

    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return counter.changed.load() > 0; }));
    // Waiting several more ticks shows that the pending change is cleared once told and is not
    // reported again.
    testing_support::pumpMessagesFor (3 * Parameter::timerIntervalMs);
    EXPECT_EQ (counter.changed.load(), 1);
    EXPECT_EQ (counter.started.load(), 1);
    EXPECT_EQ (counter.ended.load(), 1);

    // A change after quiet ticks must be picked up again, so the timer keeps working after its
    // first delivery.
    p->setValue (0.75f);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return counter.changed.load() > 1; }));
    EXPECT_EQ (counter.changed.load(), 2);
    EXPECT_EQ (counter.changedSync.load(), 3);
    p->removeListener (&counter);
}

// Changes the listener list from inside the callback, while the parameter is still going through
// it.
struct RemovesItselfWhenTold final : Parameter::Listener
{
    Parameter* parameter = nullptr;
    int calls = 0;
    void parameterChanged (Parameter* p) override
    {
        ++calls;
        p->removeListener (this);
    }
};

TEST (ParameterListeners, AListenerMayRemoveItselfDuringTheTimerCall)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f));
    RemovesItselfWhenTold first;
    Counter second;
    p->addListener (&first);
    p->addListener (&second);

    p->setValue (0.5f);
    // The first change must be delivered before the second is made, or both would merge into one
    // call. The other listener has to hear both, so the removal may not make the parameter skip
    // it, while the removed one stops at a single call.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return second.changed.load() == 1; }));
    p->setValue (0.75f);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return second.changed.load() == 2; }));
    EXPECT_EQ (first.calls, 1);
    p->removeListener (&second);
}

// One thread sets values and runs blocks while the message thread pumps the timer and reads the
// text and the user value, so writes and reads overlap.
TEST (ParameterListeners, ChangesFromAnotherThreadAreCoalescedOnTheMessageThread)
{
    auto p = makeParameter (rangeConfig (0.0f, 1.0f, 0.0f));
    p->prepareToPlay (48000.0, 256);
    Counter counter;
    p->addListener (&counter);

    constexpr int numChanges = 400;
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            for (int i = 0; i < numChanges; ++i)
            {
                // Alternating between 0.9 and 0.1 makes each call a change well above the
                // threshold, so the sync count must equal numChanges exactly.
                p->setValue ((i % 2 == 0) ? 0.9f : 0.1f);
                p->startBlock (256);
                EXPECT_TRUE (std::isfinite (p->getSmoothedValue (i % 256)));
                std::this_thread::sleep_for (std::chrono::microseconds (250));
            }
            done = true;
        });

    while (! done.load())
    {
        testing_support::pumpMessagesFor (10);
        (void)p->getText (p->getValue(), 0);
        (void)p->getUserValue();
    }
    // Joined before the last pumping, so that no further change can arrive and the ticks that
    // follow can deliver whatever is still pending.
    audio.join();
    testing_support::pumpMessagesFor (3 * Parameter::timerIntervalMs);

    EXPECT_EQ (counter.changedSync.load(), numChanges);
    EXPECT_GE (counter.changed.load(), 1);
    // The exact async count depends on timing, so only its bounds are checked: at least one call,
    // but fewer than one per change.
    EXPECT_LT (counter.changed.load(), numChanges);
    p->removeListener (&counter);
}
} // namespace
