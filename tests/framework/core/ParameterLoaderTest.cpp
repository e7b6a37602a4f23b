/*
 * Feeds YAML text to the parameter loader and checks the parameters that come back, or the error
 * raised when a declaration cannot be used. A test host supplies tempo, time signature, sample
 * rate and already registered parameters; conversion functions consult it when called, so a test
 * can load first and change the host afterwards. The caller owns the loaded parameters, and the
 * fixture can keep them alive while a test looks at one config. Errors come in two kinds:
 * yaml-cpp's own exceptions for text or nodes it cannot read, and declaration errors for readable
 * values that make no usable parameter.
 */
#include "framework/core/ParameterLoader.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using palvex::Parameter;
using palvex::ParameterConfig;
using palvex::ParameterDeclarationError;
using palvex::ParameterLoader;

namespace
{
// Stands in for the processor, which keeps these values current in the real program.
struct TestHost final : palvex::ParameterHost
{
    // Not owned: a test that enters a parameter here must keep it alive for as long as a ratio may
    // look it up.
    std::map<juce::String, Parameter*> registered;
    double bpm = 120.0;
    double sampleRate = 48000.0;
    juce::Optional<juce::AudioPlayHead::TimeSignature> signature;

    Parameter* getParameter (const juce::String& uid) override
    {
        const auto it = registered.find (uid);
        return it == registered.end() ? nullptr : it->second;
    }
    double getCurrentBPM() const noexcept override { return bpm; }
    double getLastSampleRate() const noexcept override { return sampleRate; }
    juce::Optional<juce::AudioPlayHead::TimeSignature> getTimeSignature() const noexcept override
    {
        return signature;
    }
};

struct Loading : ::testing::Test
{
    // Declared first and so destroyed last: the parameters in kept hold functions that read it.
    TestHost host;
    ParameterLoader loader;

    std::vector<std::unique_ptr<Parameter>> load (const char* yaml)
    {
        return loader.loadParameters (yaml, host);
    }

    std::unique_ptr<Parameter> loadOne (const char* yaml)
    {
        auto parameters = load (yaml);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so compiles only in
        // functions returning void; the check for an empty list then covers the failing case.
        EXPECT_EQ (parameters.size(), 1u);
        return parameters.empty() ? nullptr : std::move (parameters.front());
    }

    /** The message of the Error that loading yaml throws; a test failure when none does. */
    template <typename Error> std::string errorOf (const char* yaml)
    {
        // Only Error is caught. An exception of another type leaves the function and fails the
        // test, so the error's type is checked along with its message.
        try
        {
            load (yaml);
        }
        catch (const Error& e)
        {
            return e.what();
        }
        ADD_FAILURE() << "no exception: " << yaml;
        return {};
    }

    const ParameterConfig& configOf (const char* yaml)
    {
        // The reference points into a heap-allocated parameter, so it stays valid when kept grows
        // and a test can hold several configs at once.
        kept.push_back (loadOne (yaml));
        return kept.back()->configs.front();
    }

    std::vector<std::unique_ptr<Parameter>> kept;
};

juce::String defaultText (const Parameter& p) { return p.getText (p.getDefaultValue(), 100); }

struct Declared
{
    const char* uid;
    const char* name;
    float start, end, interval, skew, defaultValue;
    bool internal, discrete;
    const char* valueText;
    const char* suffix;
    bool meta = false, automatable = true;
    float jitter = 0.0f;
};

TEST_F (Loading, EmbeddedDeclarationsGiveTheTenParametersInDocumentOrder)
{
    // clang-format off
    const std::vector<Declared> expected{
        {"bypass", "bypass", 0, 1, 1, 1, 0, false, false, "off", ""},
        {"tone", "tone", -12, 12, 1, 1, 0, false, true, "0", ""},
        {"outputGain", "gain", -60, 12, 0.01f, 1, 0, false, false, "0.00", "db"},
        {"outputWidth", "width", 0, 1, 0.01f, 1, 1, false, false, "100", "%"},
        {"maxVoices", "max voices", 1, 128, 1, 1, 64, true, false, "64", ""},
        {"detune", "detune amount", -12, 12, 0.01f, 1, 0, false, false, "0st +0ct", ""},
        {"midiChannel", "midi channel", 0, 15, 1, 1, 0, true, true, "0", ""},
        {"pedalGain", "pedal noise gain", -60, 36, 0.01f, 2.2f, 0, false, false, "0.00", "db"},
        {"hammerGain", "hammer noise gain", -60, 36, 0.01f, 2.2f, 0, false, false, "0.00", "db"},
        {"releaseTime", "release time", 0, 1, 0.01f, 0.2f, 0.18f, false, false, "180", "ms"},
    };
    // clang-format on

    const auto text =
        juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
    const auto parameters = loader.loadParameters (text, host);
    ASSERT_EQ (parameters.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& p = *parameters[i];
        SCOPED_TRACE (e.uid);
        EXPECT_EQ (p.uid, e.uid);
        EXPECT_EQ (p.getName (100), e.name);
        ASSERT_EQ (p.configs.size(), 1u);
        const auto& config = p.configs.front();
        EXPECT_EQ (config.name, "default");
        EXPECT_EQ (config.range.start, e.start);
        EXPECT_EQ (config.range.end, e.end);
        EXPECT_EQ (config.range.interval, e.interval);
        EXPECT_EQ (config.range.skew, e.skew);
        EXPECT_FALSE (config.range.symmetricSkew);
        EXPECT_FLOAT_EQ (config.defaultValue, e.defaultValue);
        EXPECT_FLOAT_EQ (p.getUserValue(), e.defaultValue);
        EXPECT_EQ (p.internal, e.internal);
        EXPECT_EQ (p.isDiscrete(), e.discrete);
        EXPECT_EQ (p.isMetaParameter(), e.meta);
        EXPECT_EQ (p.isAutomatable(), e.automatable);
        EXPECT_EQ (p.getJitter(), e.jitter);
        EXPECT_FALSE (config.reverse);
        EXPECT_FALSE (config.tempoSynced);
        EXPECT_EQ (p.modTarget.id, std::string ("param-") + e.uid);

        // For releaseTime, 0.18 comes out as the value 180 and the suffix ms; the text shown to
        // the host is the two joined with no space, 180ms.
        const auto shown = config.displayFunction (p.getUserValue());
        EXPECT_EQ (shown.value, e.valueText);
        EXPECT_EQ (shown.suffix, e.suffix);
        EXPECT_EQ (defaultText (p), juce::String (e.valueText) + e.suffix);
    }

    // Entries 2 and 7 are gains in db at 0, and 10^(0/20) is a factor of 1. The tone parameter has
    // no conversion, so its function stays empty.
    EXPECT_FLOAT_EQ (parameters[2]->getProcessorValue (0), 1.0f);
    EXPECT_FLOAT_EQ (parameters[7]->getProcessorValue (0), 1.0f);
    EXPECT_FALSE (parameters[1]->configs.front().processorConversionFunction);
}

struct FlagCase
{
    const char* yaml;
    bool meta, automatable;
    float jitter;
};

class DeclaredFlags : public Loading, public ::testing::WithParamInterface<FlagCase>
{
};

TEST_P (DeclaredFlags, ReachTheParameterAndTheHost)
{
    const auto& c = GetParam();
    const auto p = loadOne (c.yaml);
    EXPECT_EQ (p->isMetaParameter(), c.meta);
    EXPECT_EQ (p->isAutomatable(), c.automatable);
    EXPECT_EQ (p->getJitter(), c.jitter);
}

// The first row is the baseline with an empty declaration; each of the next three changes one key
// and shows that the others keep their defaults.
INSTANTIATE_TEST_SUITE_P (
    Keys, DeclaredFlags,
    ::testing::Values (FlagCase{"p: {}", false, true, 0.0f},
                       FlagCase{"p: {meta: true}", true, true, 0.0f},
                       FlagCase{"p: {automatable: false}", false, false, 0.0f},
                       FlagCase{"p: {jitter: 0.25}", false, true, 0.25f},
                       // Read from the declaration, whatever its configs say.
                       FlagCase{"p: {meta: true, automatable: false, jitter: 0.1, configs: {a: "
                                "{meta: false, jitter: 0.5}, b: {}}}",
                                true, false, 0.1f}));

TEST_F (Loading, ADeclarationWithNothingButANameTakesEveryDefault)
{
    // A declaration without a configs map gets a single config called default, and without a range
    // it runs from 0 to 1 with no step.
    const auto& config = configOf ("plain:\n  name: plain\n");
    EXPECT_EQ (config.name, "default");
    EXPECT_EQ (config.range.start, 0.0f);
    EXPECT_EQ (config.range.end, 1.0f);
    EXPECT_EQ (config.range.interval, 0.0f);
    EXPECT_EQ (config.range.skew, 1.0f);
    EXPECT_FALSE (config.discrete);
    EXPECT_EQ (config.defaultValue, 0.0f);
    EXPECT_EQ (config.displayFunction (0.25f), (palvex::DisplayValue{"0.25", ""}));
    EXPECT_EQ (config.textToValueFunction ("0.5 units"), 0.5f);
    EXPECT_FALSE (config.processorConversionFunction);
    EXPECT_TRUE (config.choices.empty());

    const auto bare = loadOne ("bare:\n");
    EXPECT_EQ (bare->getName (100), "");
    EXPECT_FALSE (bare->internal);
}

struct DiscreteCase
{
    const char* yaml;
    bool discrete;
};

class DeclaredDiscrete : public Loading, public ::testing::WithParamInterface<DiscreteCase>
{
};

TEST_P (DeclaredDiscrete, MeansFewerThan100StepsInTheDeclaredRange)
{
    EXPECT_EQ (configOf (GetParam().yaml).discrete, GetParam().discrete) << GetParam().yaml;
}

// Steps are (max - min) / step: 24 and 99 count as discrete, 100 and 127 do not. The declared
// range decides, not the one the type builds: a plain toggle declares no step and is not discrete
// although it runs from 0 to 1 in steps of 1, and a declared 0 to 10 makes it discrete. An exp
// range is not discrete even with just 2 steps.
INSTANTIATE_TEST_SUITE_P (
    Ranges, DeclaredDiscrete,
    ::testing::Values (DiscreteCase{"p: {range: {min: -12, max: 12, step: 1}}", true},
                       DiscreteCase{"p: {range: {min: 0, max: 1, step: 0.01}}", false},
                       DiscreteCase{"p: {range: {min: 1, max: 128, step: 1}}", false},
                       DiscreteCase{"p: {range: {min: 0, max: 99, step: 1}}", true},
                       DiscreteCase{"p: {type: toggle}", false},
                       DiscreteCase{"p: {type: toggle, range: {min: 0, max: 10, step: 1}}", true},
                       DiscreteCase{"p: {type: choice, choices: [a, b]}", false},
                       DiscreteCase{"p: {range: {type: exp, min: 1, max: 2, step: 0.5}}", false}));

TEST_F (Loading, RangeTypesBuildTheirRanges)
{
    // Sync bounds are powers of two with the exponent cut towards zero: -4.7 becomes -4 and 2^-4 =
    // 0.0625, while 2.9 becomes 2 and 2^2 = 4.
    const auto& sync = configOf ("p: {range: {type: sync, min: -4.7, max: 2.9}}");
    EXPECT_EQ (sync.range.start, 0.0625f);
    EXPECT_EQ (sync.range.end, 4.0f);

    const auto& freq = configOf ("p: {range: {type: freq}}");
    EXPECT_EQ (freq.range.start, 20.0f);
    EXPECT_EQ (freq.range.end, 20000.0f);
    // The middle of a logarithmic range is the geometric mean: sqrt (20 * 20000) = 632.46 here,
    // and sqrt (2 * 8) = 4 for the exp range below.
    EXPECT_NEAR (freq.range.convertFrom0to1 (0.5f), 632.4554f, 1.0e-3f);

    const auto& exp = configOf ("p: {range: {type: exp, min: 2, max: 8, step: 1}}");
    EXPECT_FLOAT_EQ (exp.range.convertFrom0to1 (0.5f), 4.0f);
    EXPECT_EQ (exp.range.snapToLegalValue (4.4f), 4.0f);

    // An unknown type falls back to the plain range with its skew. Symmetric skew bends both
    // halves about the centre, so 0.5 stays at 0.
    const auto& skewed =
        configOf ("p: {range: {type: whatever, min: -1, max: 1, skew: 2, symmetricSkew: true}}");
    EXPECT_EQ (skewed.range.skew, 2.0f);
    EXPECT_TRUE (skewed.range.symmetricSkew);
    EXPECT_FLOAT_EQ (skewed.range.convertFrom0to1 (0.5f), 0.0f);
}

TEST_F (Loading, StepsThatDoNotDivideTheRangeStopAtItsEnd)
{
    // From 20 in steps of 30 come 50, 80 and 110. The full position lies 2.67 steps up, and
    // rounding to 3 would give 110, beyond the end; the result must be held at 100, for the
    // processor value as well.
    for (const auto* yaml : {"p: {range: {type: exp, min: 20, max: 100, step: 30}}",
                             "p: {type: freq, range: {type: freq, min: 20, max: 100, step: 30}}"})
    {
        SCOPED_TRACE (yaml);
        auto p = loadOne (yaml);
        p->setValue (1.0f);
        EXPECT_EQ (p->getUserValue(), 100.0f);
        EXPECT_EQ (p->getProcessorValue (0), 100.0f);
        EXPECT_FLOAT_EQ (p->getValue(), p->convertTo0to1 (100.0f));
        p->setValue (0.0f);
        EXPECT_EQ (p->getUserValue(), 20.0f);
    }
}

TEST_F (Loading, DecibelsConvertToGainWithSilenceAtMinus100)
{
    // The range reaches below -100 so that -110 can show that the cut holds for lower values too.
    // Above it the gain is 10^(dB / 20): -6 gives 10^-0.3, about 0.501.
    const auto& config = configOf ("g: {type: db, range: {min: -120, max: 12}}");
    EXPECT_EQ (config.processorConversionFunction (-100.0f), 0.0f);
    EXPECT_EQ (config.processorConversionFunction (-110.0f), 0.0f);
    EXPECT_NEAR (config.processorConversionFunction (-6.0f), 0.501f, 0.001f);
    EXPECT_FLOAT_EQ (config.processorConversionFunction (0.0f), 1.0f);
}

TEST_F (Loading, SyncTypesTurnBarsIntoSecondsAtTheHostTempo)
{
    const auto& sync = configOf ("s: {type: sync, range: {type: sync, min: -4, max: 2}}");
    const auto& rate =
        configOf ("s: {type: sync, sync: inverse, range: {type: sync, min: -4, max: 2}}");
    const auto& dotted = configOf ("s: {type: sync-dotted}");
    const auto& triplet = configOf ("s: {type: sync-triplet}");

    EXPECT_TRUE (sync.tempoSynced && rate.tempoSynced && dotted.tempoSynced && triplet.tempoSynced);
    // Values are fractions of a bar. At 120 bpm a beat lasts 0.5 s and, with no signature known, a
    // bar has four beats, so 1.0 becomes 2 s; inverse gives the rate 1 / 2 = 0.5. A dotted quarter
    // is 0.25 * 2 * 1.5 = 0.75 s and a triplet one 0.25 * 2 * 2/3 = 0.333 s.
    EXPECT_FLOAT_EQ (sync.processorConversionFunction (1.0f), 2.0f);
    EXPECT_FLOAT_EQ (rate.processorConversionFunction (1.0f), 0.5f);
    EXPECT_FLOAT_EQ (dotted.processorConversionFunction (0.25f), 0.75f);
    EXPECT_NEAR (triplet.processorConversionFunction (0.25f), 0.33333f, 1.0e-4f);

    host.bpm = 60.0;
    EXPECT_FLOAT_EQ (sync.processorConversionFunction (1.0f), 4.0f);
    // Changed after loading, so the functions must ask the host on each call. At 60 bpm 3/4 has
    // three beats of 1 s, and 6/8 has six eighths of 0.5 s, both 3 s.
    host.signature = juce::AudioPlayHead::TimeSignature{3, 4};
    EXPECT_FLOAT_EQ (sync.processorConversionFunction (1.0f), 3.0f);
    host.signature = juce::AudioPlayHead::TimeSignature{6, 8};
    EXPECT_FLOAT_EQ (sync.processorConversionFunction (1.0f), 3.0f);

    // A signature of 0 or below counts as unknown: four beats to the bar.
    for (const auto& broken :
         {juce::AudioPlayHead::TimeSignature{0, 4}, juce::AudioPlayHead::TimeSignature{4, 0},
          juce::AudioPlayHead::TimeSignature{-3, 4}})
    {
        host.signature = broken;
        EXPECT_FLOAT_EQ (sync.processorConversionFunction (1.0f), 4.0f);
    }
}

TEST_F (Loading, SyncTypesShowAndReadNoteLengths)
{
    const auto& sync = configOf ("s: {type: sync}");
    const auto& dotted = configOf ("s: {type: sync-dotted}");
    const auto& triplet = configOf ("s: {type: sync-triplet}");

    EXPECT_EQ (sync.displayFunction (0.25f).toString(), "1/4note");
    EXPECT_EQ (dotted.displayFunction (0.25f).toString(), "1/4dotted");
    EXPECT_EQ (triplet.displayFunction (0.125f).toString(), "1/8triplet");
    EXPECT_EQ (sync.textToValueFunction ("1/4note"), 0.25f);
    // The word is matched without regard to case, and the result is still the plain 0.25: the
    // dotted factor of 1.5 belongs to the processor conversion alone.
    EXPECT_EQ (dotted.textToValueFunction ("1/4Dotted"), 0.25f);
    EXPECT_EQ (triplet.textToValueFunction ("1/8triplet"), 0.125f);
}

TEST_F (Loading, SyncParameterReportsItsProcessorValue)
{
    auto p = loadOne ("s: {type: sync, default: 0.5, range: {type: sync, min: -4, max: 2}}");
    EXPECT_FLOAT_EQ (p->getUserValue(), 0.5f);
    EXPECT_FLOAT_EQ (p->getProcessorValue (0), 1.0f);
    EXPECT_EQ (defaultText (*p), "1/2note");
}

TEST_F (Loading, ChoicesIndexTheirList)
{
    auto p = loadOne ("c: {type: choice, choices: [a, b, c]}");
    const auto& config = p->configs.front();
    EXPECT_EQ (config.choices, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ (config.range.start, 0.0f);
    EXPECT_EQ (config.range.end, 2.0f);
    EXPECT_EQ (config.range.interval, 1.0f);
    EXPECT_EQ (p->getNumSteps(), 3);

    // Rounded to the nearest index, 1.4 to 1, and held to the last one, so 7 shows c.
    EXPECT_EQ (config.displayFunction (1.4f).value, "b");
    EXPECT_EQ (config.displayFunction (7.0f).value, "c");
    EXPECT_EQ (config.textToValueFunction ("c"), 2.0f);
    // Choices match by exact case. An unknown text yields the size of the list, 3, one past the
    // last index, and getValueForText() then holds it to the end of the range, 1.0.
    EXPECT_EQ (config.textToValueFunction ("C"), 3.0f);
    EXPECT_EQ (p->getValueForText ("C"), 1.0f);
    EXPECT_EQ (p->getValueForText ("b"), 0.5f);
    EXPECT_EQ (p->getText (0.5f, 0), "b");

    // With one choice, first and last index are both 0 and there is no width to normalise by; a
    // value of 0.7 must still settle at 0.
    auto single = loadOne ("c: {type: choice, choices: [only]}");
    single->setValue (0.7f);
    EXPECT_EQ (single->getValue(), 0.0f);
    EXPECT_EQ (single->getText (single->getValue(), 0), "only");
}

TEST_F (Loading, TogglesReadTheWordsTheyShow)
{
    auto p = loadOne ("t: {type: toggle}");
    const auto& config = p->configs.front();
    EXPECT_EQ (config.range.start, 0.0f);
    EXPECT_EQ (config.range.end, 1.0f);
    EXPECT_EQ (config.range.interval, 1.0f);
    EXPECT_EQ (p->getText (1.0f, 0), "on");
    EXPECT_EQ (p->getText (0.0f, 0), "off");
    EXPECT_EQ (p->getValueForText ("on"), 1.0f);
    // Spaces around the word and its case are ignored, and a digit is read as well.
    EXPECT_EQ (p->getValueForText (" OFF "), 0.0f);
    EXPECT_EQ (p->getValueForText ("1"), 1.0f);
    p->setValue (0.7f);
    EXPECT_EQ (p->getValue(), 1.0f);
}

TEST_F (Loading, SampleCountsFollowTheHostSampleRate)
{
    const auto& config = configOf ("n: {type: samples, range: {min: 0, max: 96000}}");
    // 4800 samples at 48000 are 0.1 s, and 50 ms are 2400 samples. At 96000 the same 4800 samples
    // last half as long, which the config already loaded must show.
    EXPECT_EQ (config.displayFunction (4800.0f).toString(), "100ms");
    EXPECT_FLOAT_EQ (config.textToValueFunction ("50ms"), 2400.0f);
    host.sampleRate = 96000.0;
    EXPECT_EQ (config.displayFunction (4800.0f).toString(), "50.0ms");
}

struct TypeCase
{
    const char* yaml;
    float userValue;
    const char* text;
};

class DeclaredTypes : public Loading, public ::testing::WithParamInterface<TypeCase>
{
};

TEST_P (DeclaredTypes, ChooseTheDisplayFunction)
{
    auto p = loadOne (GetParam().yaml);
    // The user value goes through the 0..1 scale first, since getText() takes the normalised form;
    // each case therefore needs a range that holds its value.
    EXPECT_EQ (p->getText (p->convertTo0to1 (GetParam().userValue), 0), GetParam().text);
}

// Semitones are split by rounding down: -2.5 is -3 semitones plus 50 cents, so the cents part is
// not negative. An unknown type, mystery, shows the bare number.
INSTANTIATE_TEST_SUITE_P (
    Types, DeclaredTypes,
    ::testing::Values (TypeCase{"p: {type: percent}", 0.5f, "50%"},
                       TypeCase{"p: {type: time, range: {max: 10}}", 2.5f, "2.50s"},
                       TypeCase{"p: {type: freq, range: {max: 20000}}", 440.0f, "440Hz"},
                       TypeCase{"p: {type: degrees, range: {max: 360}}", 90.0f, "90\xc2\xb0"},
                       TypeCase{"p: {type: cent, range: {min: -100, max: 100}}", 25.0f, "25.00ct"},
                       TypeCase{"p: {type: semitone, range: {min: -12, max: 12}}", -2.5f,
                                "-3st +50ct"},
                       TypeCase{"p: {type: mystery, range: {max: 10}}", 2.5f, "2.5"},
                       TypeCase{"p: {type: number, range: {max: 10}}", 0.0f, "0"}));

TEST_F (Loading, ConfigsKeepDocumentOrderAndTheFirstIsActive)
{
    auto p = loadOne (R"(
multi:
  name: multi
  configs:
    seconds: {type: time, range: {max: 2}, default: 0.5}
    synced: {type: sync, range: {type: sync, min: -4, max: 2}, default: 0.25}
)");
    ASSERT_EQ (p->configs.size(), 2u);
    EXPECT_EQ (p->configs[0].name, "seconds");
    EXPECT_EQ (p->configs[1].name, "synced");
    EXPECT_EQ (p->getConfigIndex(), 0);
    EXPECT_FLOAT_EQ (p->getUserValue(), 0.5f);
    EXPECT_FALSE (p->configs[0].tempoSynced);
    EXPECT_TRUE (p->configs[1].tempoSynced);
}

TEST_F (Loading, RatioMayNameAParameterDeclaredLater)
{
    // The first declaration refers to the second, so the name cannot be resolved while the first
    // is being read.
    auto parameters = load (R"(
ratio: {type: ratio, ratio: {name: other}, range: {min: 0.25, max: 4}, default: 2}
other: {name: Other Thing, default: 0.5}
)");
    ASSERT_EQ (parameters.size(), 2u);
    const auto& ratio = *parameters[0];
    const auto& config = ratio.configs.front();

    // A ratio of 1 or more is written as n:1 and a smaller one as 1:n, so 0.25 is 1:4.00; reading
    // turns it back as 1 / 4 and ignores the arrow and the name.
    EXPECT_EQ (config.displayFunction (2.0f), (palvex::DisplayValue{"2.00:1", "-> Other Thing"}));
    EXPECT_EQ (config.displayFunction (0.25f).value, "1:4.00");
    EXPECT_FLOAT_EQ (config.textToValueFunction ("2.00:1-> Other Thing"), 2.0f);
    EXPECT_FLOAT_EQ (config.textToValueFunction ("1:4.00->"), 0.25f);
    EXPECT_FLOAT_EQ (config.textToValueFunction ("3"), 3.0f);
    EXPECT_FLOAT_EQ (ratio.getProcessorValue (0), 0.5f * 2.0f);
    // The other parameter is read live: its 0.5 times 2 gave 1, and after moving it to 1 the ratio
    // gives 2.
    parameters[1]->setValue (1.0f);
    EXPECT_FLOAT_EQ (ratio.getProcessorValue (0), 2.0f);
}

TEST_F (Loading, RatioReachesTheHostsParametersAndKeepsADeclaredLabel)
{
    auto registered = loadOne ("cutoff: {name: Cutoff, default: 0.25}");
    host.registered["cutoff"] = registered.get();

    auto ratio = loadOne ("r: {type: ratio, ratio: {name: cutoff, display: filter}, "
                          "range: {min: 0.5, max: 2}, default: 1}");
    EXPECT_EQ (ratio->configs.front().displayFunction (1.0f).suffix, "-> filter");
    EXPECT_FLOAT_EQ (ratio->getProcessorValue (0), 0.25f);
}

TEST_F (Loading, DerivedLoadersReadConfigsThroughTheVirtualSlot)
{
    struct Renaming final : ParameterLoader
    {
        ParameterConfig loadConfig (const juce::String& name, YAML::Node node,
                                    palvex::ParameterHost& h) const override
        {
            // Calls the base by name to get the ordinary config; an unqualified call would come
            // back here without end.
            auto config = ParameterLoader::loadConfig (name, node, h);
            config.name = "renamed " + config.name;
            return config;
        }
    };
    Renaming renaming;
    const auto parameters = renaming.loadParameters ("p: {}\nq: {configs: {a: {}, b: {}}}", host);
    EXPECT_EQ (parameters[0]->configs[0].name, "renamed default");
    EXPECT_EQ (parameters[1]->configs[1].name, "renamed b");
}

TEST (ParameterLoaderKeys, ReadersFallBackToTheirDefaults)
{
    const auto node = YAML::Load ("{text: hello, flag: yes, number: 2.5, bad: [1]}");
    EXPECT_EQ (ParameterLoader::getString (node, "text", "x"), "hello");
    EXPECT_EQ (ParameterLoader::getString (node, "missing", "x"), "x");
    EXPECT_TRUE (ParameterLoader::getBool (node, "flag", false));
    EXPECT_EQ (ParameterLoader::getFloat (node, "number", 0.0f), 2.5f);
    // A missing node behaves like a missing key and gives the fallback; below, a value that is
    // present but does not convert throws instead of being replaced by the fallback.
    EXPECT_EQ (ParameterLoader::getFloat (node["missing"], "number", 7.0f), 7.0f);
    EXPECT_EQ (ParameterLoader::getFloat (YAML::Node (YAML::NodeType::Undefined), "x", 3.0f), 3.0f);
    EXPECT_THROW (ParameterLoader::getFloat (node, "text", 0.0f), YAML::BadConversion);
    EXPECT_THROW (ParameterLoader::getString (node, "bad", ""), YAML::BadConversion);
}

TEST_F (Loading, EmptyTextDeclaresNothing)
{
    // An empty document and one with only a comment are null nodes, accepted as no parameters,
    // unlike a list or a bare word.
    EXPECT_TRUE (load ("").empty());
    EXPECT_TRUE (load ("# only a comment\n").empty());
}

TEST_F (Loading, TextThatDoesNotParseRaisesYamlCppsErrorWithItsPosition)
{
    try
    {
        load ("tone:\n  range: {min: 0, max: [1\n");
        FAIL() << "no exception";
    }
    catch (const YAML::ParserException& e)
    {
        EXPECT_NE (std::string (e.what()).find ("line "), std::string::npos) << e.what();
        EXPECT_NE (std::string (e.what()).find ("column "), std::string::npos) << e.what();
    }
}

struct BrokenEntry
{
    const char* yaml;
    const char* mentions;
};

class YamlErrorsInsideAnEntry : public Loading, public ::testing::WithParamInterface<BrokenEntry>
{
};

TEST_P (YamlErrorsInsideAnEntry, NameTheUidAndKeepYamlCppsType)
{
    // Catches yaml-cpp's own base type for wrong conversions and missing keys, so callers that
    // handle it keep working although the uid has been added to the text.
    const auto message = errorOf<YAML::RepresentationException> (GetParam().yaml);
    EXPECT_NE (message.find ("parameter \"broken\""), std::string::npos) << message;
    EXPECT_NE (message.find (GetParam().mentions), std::string::npos) << message;
}

// In the first case the entry stands on the second line, which shows that the position counts from
// the start of the document and not of the entry.
INSTANTIATE_TEST_SUITE_P (
    Entries, YamlErrorsInsideAnEntry,
    ::testing::Values (BrokenEntry{"fine: {}\nbroken: {default: abc}", "line 2"},
                       BrokenEntry{"broken: 5", "line 1"},
                       BrokenEntry{"broken: {range: 5}", "line 1"},
                       BrokenEntry{"broken: {configs: [1, 2]}", "configs"},
                       BrokenEntry{"broken: {type: choice}", "choices"},
                       BrokenEntry{"broken: {type: choice, choices: 3}", "line 1"},
                       BrokenEntry{"broken: {type: ratio}", "ratio"},
                       BrokenEntry{"broken: {type: ratio, ratio: {display: x}}", "name"},
                       BrokenEntry{"broken: {internal: perhaps}", "line 1"}));

class DeclarationErrors : public Loading, public ::testing::WithParamInterface<BrokenEntry>
{
};

TEST_P (DeclarationErrors, NameTheUidAndThePlainProblem)
{
    const auto message = errorOf<ParameterDeclarationError> (GetParam().yaml);
    EXPECT_NE (message.find ("parameter \"broken\""), std::string::npos) << message;
    EXPECT_NE (message.find (GetParam().mentions), std::string::npos) << message;
}

// These values parse as YAML but break a rule of the loader. Defaults fill in a missing bound:
// freq with min 30000 fails against its default max of 20000, and max -1 against min 0. Sync
// bounds are compared after cutting, so 2.1 and 2.9 are both 2. A span from -3e38 to 3e38 is 6e38,
// above the float limit of about 3.4e38, and 10000000 and 10000001 are neighbouring floats.
INSTANTIATE_TEST_SUITE_P (
    Entries, DeclarationErrors,
    ::testing::Values (
        BrokenEntry{"broken: {type: choice, choices: []}", "choices"},
        BrokenEntry{"broken: {range: {type: exp, min: 0, max: 10}}", "0 < min < max"},
        BrokenEntry{"broken: {range: {type: exp, min: -1, max: 10}}", "0 < min < max"},
        BrokenEntry{"broken: {range: {type: exp, min: 10, max: 10}}", "0 < min < max"},
        BrokenEntry{"broken: {range: {type: freq, min: 0}}", "0 < min < max"},
        BrokenEntry{"broken: {range: {type: freq, min: 30000}}", "0 < min < max"},
        BrokenEntry{"broken: {range: {type: sync, min: 2, max: 2}}", "integer min (2)"},
        BrokenEntry{"broken: {range: {type: sync, min: 2.1, max: 2.9}}", "integer min (2)"},
        BrokenEntry{"broken: {range: {type: sync, min: -1000, max: 2}}", "-126..126"},
        BrokenEntry{"broken: {range: {min: 1, max: 0}}", "\"max\" (0) must be above \"min\" (1)"},
        BrokenEntry{"broken: {range: {min: 3, max: 3}}", "must be above"},
        BrokenEntry{"broken: {range: {min: .nan}}", "finite"},
        BrokenEntry{"broken: {range: {max: .inf}}", "finite"},
        BrokenEntry{"broken: {range: {skew: 0}}", "skew"},
        BrokenEntry{"broken: {range: {step: -1}}", "negative"},
        BrokenEntry{"broken: {configs: {}}", "no config"},
        BrokenEntry{"broken: {configs: {ok: {}, bad: {range: {max: -1}}}}", "config \"bad\""},
        BrokenEntry{"broken: {}\nbroken: {}", "declared twice"},
        BrokenEntry{"broken: {type: ratio, ratio: {name: nowhere}}", "\"nowhere\""},
        // Declarations that would make every value, or the jittered one, NaN.
        BrokenEntry{"broken: {range: {min: -3e38, max: 3e38}}", "spans more than a float"},
        BrokenEntry{"broken: {range: {type: exp, min: 10000000, max: 10000001}}", "too close"},
        BrokenEntry{"broken: {jitter: .nan}", "\"jitter\" must be a finite number"},
        BrokenEntry{"broken: {jitter: -.inf}", "\"jitter\" must be a finite number"},
        BrokenEntry{"broken: {configs: {a: {}, b: {default: .nan}}}",
                    "config \"b\": \"default\" must be a number"}));

class KeysThatAreNoUid : public Loading, public ::testing::WithParamInterface<BrokenEntry>
{
};

TEST_P (KeysThatAreNoUid, AreDeclarationErrorsNamingTheKey)
{
    const auto message = errorOf<ParameterDeclarationError> (GetParam().yaml);
    EXPECT_NE (message.find (GetParam().mentions), std::string::npos) << message;
    EXPECT_NE (message.find ("line 2"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P (
    Keys, KeysThatAreNoUid,
    ::testing::Values (BrokenEntry{"fine: {}\n? [a, b]\n: {name: x}", "the key [a, b]"},
                       BrokenEntry{"fine: {}\n? {a: 1}\n: {name: x}", "the key {a: 1}"},
                       BrokenEntry{"fine: {}\n~: {name: x}", "the key ~"},
                       BrokenEntry{"fine: {}\n\"\": {name: x}", "the uid is empty"}));

TEST_F (Loading, FiniteExtremesThatFitAFloatStillLoad)
{
    // The span of 2e38 still fits a float. An infinite default is held to the range and gives
    // 1e38, unlike a NaN one, which is refused; the negative jitter is finite and so accepted.
    auto p = loadOne ("wide: {range: {min: -1e38, max: 1e38}, default: .inf, jitter: -0.5}");
    EXPECT_EQ (p->getUserValue(), 1e38f);
    EXPECT_TRUE (std::isfinite (p->getModUserValue (0)));
}

TEST_F (Loading, ADocumentThatIsNotAMapIsADeclarationError)
{
    // A list and a bare scalar parse well but have no keys that could serve as uids.
    EXPECT_THROW (load ("- tone\n- gain\n"), ParameterDeclarationError);
    EXPECT_THROW (load ("just words"), ParameterDeclarationError);
}
} // namespace
