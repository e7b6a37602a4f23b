/*
 * Calls the sampler's page functions through the recording connection and checks both the answer
 * and what the call left in the engine, the configuration and the page's event queue. Two tables
 * of cases feed one parameterised test: the first gives too few arguments, the second gives values
 * of another type or out of range. Each case makes its call first and then runs its own check on
 * the same rig. Two plain tests cover the order in which the functions are bound and the values
 * the getters answer on a new processor.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sampler_attachment_test;

namespace
{
// The order matters, since the binding test compares this list entry by entry with a run of the
// bound names. sampler_getMaxRepitch is expected twice in a row, so the 48 entries hold 47
// different names.
const std::vector<std::string> boundInOrder{
    "sampler_getVoices",
    "sampler_resetMapping",
    "sampler_getLastSavedState",
    "sampler_getActiveMappingState",
    "validateAndSetMapping",
    "sampler_Undo",
    "sampler_Redo",
    "sampler_CanRedo",
    "sampler_CanUndo",
    "sampler_getMappingStateForPath",
    "sampler_appendMapping",
    "sampler_getRecentMappings",
    "sampler_clearRecentMappings",
    "loadMappingFromPath",
    "loadMapping",
    "sampler_getVelocityCurve",
    "sampler_setVelocityCurve",
    "sampler_setPortamentoMode",
    "sampler_getPortamentoMode",
    "sampler_getPitchBendRange",
    "sampler_setPitchBendRange",
    "sampler_getPerNotePitchBendRange",
    "sampler_setPerNotePitchBendRange",
    "sampler_setMPEMode",
    "sampler_getMPEMode",
    "sampler_getMaxRepitch",
    "sampler_getMaxRepitch",
    "sampler_getMTSConnected",
    "sampler_getTuningMode",
    "sampler_setTuningMode",
    "sampler_getTuning",
    "sampler_loadTuning",
    "sampler_resetTuning",
    "sampler_getPreloadSize",
    "sampler_getStreamJobSize",
    "sampler_setPreloadSize",
    "sampler_setStreamJobSize",
    "sampler_getForceSync",
    "sampler_setForceSync",
    "sampler_setInterpolationQuality",
    "sampler_getInterpolationQuality",
    "getFileInfo",
    "getFileVisualizerData",
    "getVisualizerData",
    "freePointFromFileCache",
    "freeFileFromFileCache",
    "sampler_setAmbienceHoldTime",
    "sampler_getAmbienceHoldTime",
};

// The whole error text is compared, so a change of wording in the answer fails every case that
// uses it.
constexpr const char* outOfRange = "Index out of range";

/** One page call: its error text ("" when it must answer "ok"), and what it left behind. */
struct CallCase
{
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* label;
    const char* name;
    // JSON text, normally an array with one element per argument; ArgumentsThatAreNoList passes a
    // bare 5 to reach the error for anything else.
    const char* arguments;
    const char* error;
    // Runs after the call on the same rig and may make further calls; left empty where the answer
    // alone is the point.
    std::function<void (SamplerRig&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CallCase. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo (const CallCase& c, std::ostream* os) { *os << c.label; }

struct PageCalls : ::testing::TestWithParam<CallCase>
{
    // GoogleTest builds a new fixture for each case, so every call meets a new processor with its
    // starting values, and nothing set by one case reaches the next.
    SamplerRig rig;
};

sampler2::Sampler& engine (SamplerRig& rig) { return rig.sampler(); }

// Asks for the keys and not their values, because a stored value equal to the default would look
// the same as none. A refused call must leave all five keys absent.
void expectNothingStored (SamplerRig& rig)
{
    for (const auto* key : {"velocityCurve", "pitchBendRange", "perNotePitchBendRange",
                            "mpeEnabled", "ambienceHoldTime"})
        EXPECT_FALSE (rig.config().containsKey (key)) << key;
}

// Reading past the end of the list fails, and nothing changes.
const CallCase missingArguments[] = {
    {"EditWithoutAnything", "validateAndSetMapping", "[]", outOfRange, {}},
    {"EditWithoutAState", "validateAndSetMapping", R"(["job"])", outOfRange,
     [] (SamplerRig& rig) { EXPECT_FALSE (rig.callOk ("sampler_CanUndo").getBool()); }},
    {"MappingOfNoPath", "sampler_getMappingStateForPath", "[]", outOfRange, {}},
    {"AppendNoPath", "sampler_appendMapping", "[]", outOfRange, {}},
    {"LoadNoPath", "loadMappingFromPath", "[]", outOfRange, {}},
    {"CurveOfNothing", "sampler_setVelocityCurve", "[]", outOfRange, expectNothingStored},
    {"PortamentoOfNothing", "sampler_setPortamentoMode", "[]", outOfRange,
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).portamentoManager.portamentoMode, 2); }},
    {"BendOfNothing", "sampler_setPitchBendRange", "[]", outOfRange, expectNothingStored},
    {"PerNoteBendOfNothing", "sampler_setPerNotePitchBendRange", "[]", outOfRange,
     expectNothingStored},
    {"MpeOfNothing", "sampler_setMPEMode", "[]", outOfRange,
     [] (SamplerRig& rig)
     {
         expectNothingStored (rig);
         // MPE is off at the start, so a refused call that still switched it on would show here.
         EXPECT_FALSE (engine (rig).mpeEnabled);
     }},
    {"TuningModeOfNothing", "sampler_setTuningMode", "[]", outOfRange, {}},
    {"TuningOfNothing", "sampler_loadTuning", "[]", outOfRange, {}},
    {"PreloadOfNothing", "sampler_setPreloadSize", "[]", outOfRange,
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).preloadSize, 10000); }},
    {"StreamJobOfNothing", "sampler_setStreamJobSize", "[]", outOfRange, {}},
    {"ForceSyncOfNothing", "sampler_setForceSync", "[]", outOfRange, {}},
    {"InterpolationOfNothing", "sampler_setInterpolationQuality", "[]", outOfRange,
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).interpolationQuality, 1); }},
    {"AmbienceOfNothing", "sampler_setAmbienceHoldTime", "[]", outOfRange,
     [] (SamplerRig& rig)
     {
         expectNothingStored (rig);
         // 3 is the starting hold time; the setter's fallback is 2, so this also shows that an
         // absent argument doesn't take the fallback.
         EXPECT_EQ (engine (rig).ambienceHoldTime, 3.0f);
     }},
    {"FileInfoOfNothing", "getFileInfo", "[]", outOfRange, {}},
    {"FileWaveformOfNothing", "getFileVisualizerData", "[\"/x\", 0, 10]", outOfRange, {}},
    {"SoundWaveformOfNothing", "getVisualizerData", "[1, 0, 10]", outOfRange, {}},
    {"FreePointOfNothing", "freePointFromFileCache", "[]", outOfRange, {}},
    {"FreeFileOfNothing", "freeFileFromFileCache", "[]", outOfRange, {}},
    {"ArgumentsThatAreNoList", "sampler_setMPEMode", "5", "Invalid type", expectNothingStored},
};

// Arguments of another type: the value library's conversions, else the setter's fallback, as if
// the page had sent it; texts of another type are the empty text.
const CallCase wrongTypes[] = {
    {"StateThatIsNoObject", "validateAndSetMapping", R"(["job", 5])", "This type is not an object",
     [] (SamplerRig& rig) { EXPECT_FALSE (rig.callOk ("sampler_CanUndo").getBool()); }},
    {"CurveThatIsNoObject", "sampler_setVelocityCurve", "[5]", "This type is not an object",
     [] (SamplerRig& rig)
     {
         expectNothingStored (rig);
         // A refused curve must not be announced to the page either, so no update event may be
         // waiting in the queue.
         EXPECT_TRUE (rig.takeEvents ("window.ui.velocityCurveUpdated").empty());
     }},
    {"MappingPathThatIsANumber", "sampler_getMappingStateForPath", "[7]", "",
     [] (SamplerRig& rig)
     { EXPECT_TRUE (rig.callOk ("sampler_getMappingStateForPath", "[7]").isVoid()); }},
    {"AppendPathThatIsABool", "sampler_appendMapping", "[true]", "", {}},
    {"LoadPathThatIsANumber", "loadMappingFromPath", "[5]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (rig.callOk ("sampler_getRecentMappings").size(), 0u); }},
    {"TuningPathThatIsABool", "sampler_loadTuning", "[true]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).tuningManager.getMode(), 0); }},
    {"PortamentoText", "sampler_setPortamentoMode", R"(["x"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).portamentoManager.portamentoMode, 0); }},
    {"PortamentoLeadingNumber", "sampler_setPortamentoMode", R"(["3 ways"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).portamentoManager.portamentoMode, 3); }},
    {"BendText", "sampler_setPitchBendRange", R"(["x"])", "",
     [] (SamplerRig& rig)
     {
         EXPECT_EQ (engine (rig).pitchBendRange, 2);
         // 2 is also the engine's starting range, so the check above would pass even if the call
         // did nothing. Reading the file from disk with -1 as the default proves that the fallback
         // was really stored.
         EXPECT_EQ (rig.savedConfig()->getIntValue ("pitchBendRange", -1), 2);
     }},
    {"BendFloatTruncates", "sampler_setPitchBendRange", "[12.9]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).pitchBendRange, 12); }},
    {"BendAboveTheZoneLimit", "sampler_setPitchBendRange", "[500]", "",
     [] (SamplerRig& rig)
     {
         // Values are limited before they are kept: 500 becomes 96 in the engine, and the file
         // gets 96 too, not the number sent.
         EXPECT_EQ (engine (rig).pitchBendRange, 96);
         EXPECT_EQ (rig.savedConfig()->getIntValue ("pitchBendRange", -1), 96);
     }},
    {"BendBelowZero", "sampler_setPitchBendRange", "[-3]", "",
     [] (SamplerRig& rig)
     {
         // The lower limit works the same way: -3 is raised to 0 and answered with "ok", not
         // refused.
         EXPECT_EQ (engine (rig).pitchBendRange, 0);
         EXPECT_EQ (rig.savedConfig()->getIntValue ("pitchBendRange", -1), 0);
     }},
    {"PerNoteBendText", "sampler_setPerNotePitchBendRange", R"(["x"])", "",
     [] (SamplerRig& rig)
     {
         // The fallback again equals the starting value, here 48, so the stored key is what tells
         // a set range from an untouched one.
         EXPECT_EQ (engine (rig).perNotePitchBendRange, 48);
         EXPECT_EQ (rig.savedConfig()->getIntValue ("perNotePitchBendRange", -1), 48);
     }},
    {"PerNoteBendAboveTheZoneLimit", "sampler_setPerNotePitchBendRange", "[97]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).perNotePitchBendRange, 96); }},
    {"MpeText", "sampler_setMPEMode", R"(["x"])", "",
     [] (SamplerRig& rig)
     {
         EXPECT_TRUE (engine (rig).mpeEnabled);
         EXPECT_FALSE (engine (rig).isLegacyModeEnabled());
         // The default given is the opposite of the expected value, so an absent key fails the
         // check. The "0" case that follows turns both round: it expects false and gives true as
         // the default.
         EXPECT_TRUE (rig.savedConfig()->getBoolValue ("mpeEnabled", false));
     }},
    {"MpeZeroText", "sampler_setMPEMode", R"(["0"])", "",
     [] (SamplerRig& rig) { EXPECT_FALSE (rig.savedConfig()->getBoolValue ("mpeEnabled", true)); }},
    {"TuningModeText", "sampler_setTuningMode", R"(["x"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).tuningManager.getMode(), 0); }},
    {"PreloadText", "sampler_setPreloadSize", R"(["abc"])", "",
     [] (SamplerRig& rig)
     {
         // Text that is no number gives the setter's fallback of 20000, which differs from the
         // starting 10000, so the change is visible.
         EXPECT_EQ (engine (rig).preloadSize, 20000);
         // An accepted size also asks for the sounds to be loaded again; the refused zero below
         // must not.
         EXPECT_TRUE (engine (rig).reloadSoundsRequested);
     }},
    {"PreloadBelowTheLeast", "sampler_setPreloadSize", "[100]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).preloadSize, 1024); }},
    {"PreloadAboveTheMost", "sampler_setPreloadSize", "[5000000]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).preloadSize, 1 << 20); }},
    {"PreloadOfZero", "sampler_setPreloadSize", "[0]",
     "A preload size must be above 0 samples, not 0",
     [] (SamplerRig& rig)
     {
         // Zero is refused, while a small positive size is raised: 100 becomes 1024, but 0 gives
         // an error and leaves the starting 10000 in place.
         EXPECT_EQ (engine (rig).preloadSize, 10000);
         EXPECT_FALSE (engine (rig).reloadSoundsRequested);
     }},
    {"PreloadNegative",
     "sampler_setPreloadSize",
     "[-5]",
     "A preload size must be above 0 samples, not -5",
     {}},
    {"StreamJobText", "sampler_setStreamJobSize", R"(["abc"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).streamJobSize, 10000); }},
    {"StreamJobBelowTheLeast", "sampler_setStreamJobSize", "[10]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).streamJobSize, 256); }},
    {"StreamJobAboveTheMost", "sampler_setStreamJobSize", "[1000000000]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).streamJobSize, 1 << 18); }},
    {"StreamJobOfZero", "sampler_setStreamJobSize", "[0]",
     "A stream job size must be above 0 samples, not 0",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).streamJobSize, 8192); }},
    {"ForceSyncText", "sampler_setForceSync", R"(["x"])", "",
     [] (SamplerRig& rig) { EXPECT_FALSE (engine (rig).forceSync); }},
    {"InterpolationFloat", "sampler_setInterpolationQuality", "[2.7]", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).interpolationQuality, 2); }},
    {"InterpolationText", "sampler_setInterpolationQuality", R"(["x"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).interpolationQuality, 0); }},
    {"AmbienceText", "sampler_setAmbienceHoldTime", R"(["abc"])", "",
     [] (SamplerRig& rig)
     {
         // The fallback of 2 seconds differs from the starting 3, so the engine's value alone
         // shows that it was applied.
         EXPECT_EQ (engine (rig).ambienceHoldTime, 2.0f);
         EXPECT_EQ (rig.savedConfig()->getDoubleValue ("ambienceHoldTime", 0.0), 2.0);
     }},
    {"AmbienceNotFinite", "sampler_setAmbienceHoldTime", R"(["inf"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (engine (rig).ambienceHoldTime, 2.0f); }},
    {"AmbienceNegative", "sampler_setAmbienceHoldTime", "[-1]", "",
     [] (SamplerRig& rig)
     {
         // No lower limit applies here, unlike the bend ranges: -1 is kept and stored as sent.
         EXPECT_EQ (engine (rig).ambienceHoldTime, -1.0f);
         EXPECT_EQ (rig.savedConfig()->getDoubleValue ("ambienceHoldTime", 0.0), -1.0);
     }},
    {"GetterIgnoresArguments", "sampler_getPreloadSize", R"([1, "x"])", "",
     [] (SamplerRig& rig)
     { EXPECT_EQ (rig.callOk ("sampler_getPreloadSize", "[3]").castToInt64 (-1), 10000); }},
    {"WaveformOfAMissingFile", "getFileInfo", R"(["/nowhere/x.wav"])", "",
     [] (SamplerRig& rig) { EXPECT_EQ (rig.fileCache().getNumEntries(), 0u); }},
    {"WaveformOfAnUnknownSound", "getVisualizerData", "[42, 0, 100, 10]", "", {}},
};

TEST_P (PageCalls, AnswerAsThePageExpects)
{
    const auto& c = GetParam();
    // An empty error text means the call must succeed, so the table can't express an expected
    // error with no text.
    if (*c.error != '\0')
        EXPECT_EQ (rig.callError (c.name, c.arguments), c.error);
    else
        rig.callOk (c.name, c.arguments);
    // Calling an empty std::function throws std::bad_function_call, so cases without a check have
    // to be skipped.
    if (c.check)
        c.check (rig);
}

// The label replaces the default numeric suffix, which gives names such as
// MissingArguments/PageCalls.AnswerAsThePageExpects/EditWithoutAnything and lets one case be
// picked by a filter.
INSTANTIATE_TEST_SUITE_P (MissingArguments, PageCalls, ::testing::ValuesIn (missingArguments),
                          [] (const auto& info) { return std::string (info.param.label); });
INSTANTIATE_TEST_SUITE_P (WrongTypesAndFallbacks, PageCalls, ::testing::ValuesIn (wrongTypes),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace

TEST (SamplerBindings, TheFortyEightFunctionsAreBoundInOrderAfterTheFrameworks)
{
    SamplerRig rig;
    const auto names = rig.connection().getBoundNames();
    // Looks for the start of the run by name, so the number of framework functions bound before it
    // doesn't matter.
    const auto first = std::find (names.begin(), names.end(), boundInOrder.front());
    ASSERT_NE (first, names.end());
    // Must be an ASSERT: the copy below takes boundInOrder.size() names from first and would read
    // past the end if fewer were left.
    ASSERT_GE ((size_t)(names.end() - first), boundInOrder.size());
    const std::vector<std::string> ours (first, first + (std::ptrdiff_t)boundInOrder.size());
    EXPECT_EQ (ours, boundInOrder);
    // rfind with position 0 matches only at the start of the name, so this counts names before the
    // run that don't begin with "juce_". Names after the run are not looked at.
    EXPECT_EQ (std::count_if (names.begin(), first,
                              [] (const auto& n) { return n.rfind ("juce_", 0) != 0; }),
               0)
        << "only the framework's functions come first";
}

TEST (SamplerBindings, EveryGetterAnswersTheEnginesValue)
{
    SamplerRig rig;
    auto& sampler = rig.sampler();
    const auto voices = rig.callOk ("sampler_getVoices");
    EXPECT_TRUE (voices.isObject() && voices.hasObjectMember ("voices"))
        << choc::json::toString (voices);
    // The -1 given to the casts is what a value that can't be converted would yield; no expected
    // value here is -1, so a wrong type fails as well.
    EXPECT_DOUBLE_EQ (rig.callOk ("sampler_getMaxRepitch").castToFloat64 (-1), 36.0);
    EXPECT_EQ (rig.callOk ("sampler_getPortamentoMode").castToInt64 (-1), 2);
    EXPECT_EQ (rig.callOk ("sampler_getPitchBendRange").castToInt64 (-1), 2);
    EXPECT_EQ (rig.callOk ("sampler_getPerNotePitchBendRange").castToInt64 (-1), 48);
    EXPECT_FALSE (rig.callOk ("sampler_getMPEMode").getBool());
    EXPECT_FALSE (rig.callOk ("sampler_getMTSConnected").getBool());
    EXPECT_EQ (rig.callOk ("sampler_getTuningMode").castToInt64 (-1), 0);
    EXPECT_EQ (rig.callOk ("sampler_getPreloadSize").castToInt64 (-1), 10000);
    EXPECT_EQ (rig.callOk ("sampler_getStreamJobSize").castToInt64 (-1), 8192);
    EXPECT_FALSE (rig.callOk ("sampler_getForceSync").getBool());
    EXPECT_EQ (rig.callOk ("sampler_getInterpolationQuality").castToInt64 (-1), 1);
    EXPECT_DOUBLE_EQ (rig.callOk ("sampler_getAmbienceHoldTime").castToFloat64 (-1), 3.0);
    EXPECT_TRUE (rig.callOk ("sampler_getLastSavedState").isVoid());
    EXPECT_EQ (rig.callOk ("sampler_getRecentMappings").size(), 0u);

    const auto tuning = rig.callOk ("sampler_getTuning");
    // Compares the printed JSON, so the order of the members counts as well as their values.
    EXPECT_EQ (choc::json::toString (tuning),
               R"({"scale": {"name": "default", "description": "12 tone equal temperament"}, )"
               R"("mapping": {"name": "default"}})");

    // Changed behind the page's back, the getters follow.
    sampler.maxRepitch = 14.0f;
    // Both fields are written directly, past the setters, with values other than those read above
    // (36 and 1), so a getter answering from a copy taken earlier would fail.
    sampler.interpolationQuality = 0;
    EXPECT_DOUBLE_EQ (rig.callOk ("sampler_getMaxRepitch").castToFloat64 (-1), 14.0);
    EXPECT_EQ (rig.callOk ("sampler_getInterpolationQuality").castToInt64 (-1), 0);
}
