/*
 * Pins the exact JSON that a Preset writes and the rules by which Preset::fromState reads it back.
 * getState gives the stored form, with parameters as arrays, and getUIState the page form, with
 * parameters as objects plus availability flags. The tests write a sample preset, compare the
 * text, and parse it again to see what survives. A table of small inputs then covers defaults,
 * conversions and errors, and the last test lets a processor decide whether a preset is available.
 */
#include "framework/core/ModMatrix.h"
#include "framework/core/Preset.h"
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/TempDir.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using ParamState = palvex::Parameter::ParamState;

// The flag is the only difference between the two samples, so differences in their output come
// from it. One parameter is locked and the other is not, which shows both values where locks are
// written and makes their loss visible where they are not.
Preset makePreset (bool dawState)
{
    Preset preset (dawState);
    preset.name = "Bright";
    // The quotes check that text is escaped in the JSON.
    preset.description = "for \"jazz\"";
    preset.data.addMember ("uiData", choc::value::createObject ("UIData"));
    preset.paramStates = {{"tone", 0.25f, "default", 0.5f, true},
                          {"releaseTime", 180.0f, "ms", 0.0f, false}};
    preset.modMatrix.entries = {{"lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true}};
    return preset;
}

// The false asks for text without line breaks, which the expected strings in these tests rely on.
std::string json (const choc::value::ValueView& v) { return choc::json::toString (v, false); }

// Passes no processor, so nothing can mark the preset as unavailable.
Preset read (const std::string& text, bool dawState = false)
{
    return Preset::fromState (choc::json::parse (text), dawState, nullptr);
}

// Takes a copy and orders it by source, then target, so two matrices compare equal whatever order
// their entries come out in. Both keys are needed: one source can drive several targets, and one
// target can have several sources.
std::vector<SerializedMatrixEntry> sorted (std::vector<SerializedMatrixEntry> entries)
{
    std::sort (entries.begin(), entries.end(),
               [] (const auto& a, const auto& b)
               { return std::tie (a.sourceID, a.targetID) < std::tie (b.sourceID, b.targetID); });
    return entries;
}

// Compares field by field, so a failure names the field that differs.
void expectParamState (const ParamState& s, const ParamState& expected)
{
    EXPECT_EQ (s.uid, expected.uid);
    EXPECT_EQ (s.value, expected.value);
    EXPECT_EQ (s.config, expected.config);
    EXPECT_EQ (s.jitter, expected.jitter);
    EXPECT_EQ (s.locked, expected.locked);
}
} // namespace

// The lock of "tone" is set in memory but not written: a user preset stores uid, value, config and
// jitter, in that order. The position carries the meaning, so reordering them would misread
// existing files.
TEST (PresetForms, StoredFormOfAUserPresetHasFourElementEntries)
{
    EXPECT_EQ (
        json (makePreset (false).getState()),
        R"({"name": "Bright", "description": "for \"jazz\"", "data": {"uiData": {}}, )"
        R"("paramStates": [["tone", 0.25, "default", 0.5], ["releaseTime", 180.0, "ms", 0.0]], )"
        R"("modMatrix": [{"sourceID": "lfo1", "targetID": "param-tone", "depth": 0.5, )"
        R"("attackMS": 10.0, "releaseMS": 20.0, "bipolar": true}]})");
}

TEST (PresetForms, StoredFormOfAHostStateAddsTheLocks)
{
    const auto state = makePreset (true).getState();
    // The lock is appended as a fifth element, which leaves the first four where a user preset has
    // them.
    EXPECT_EQ (
        json (state["paramStates"]),
        R"([["tone", 0.25, "default", 0.5, true], ["releaseTime", 180.0, "ms", 0.0, false]])");
    // The type name is not part of the JSON text, so it needs a check of its own.
    EXPECT_EQ (state.getObjectTypeName(), "Preset");
}

TEST (PresetForms, PageFormHasObjectEntriesAndTheFlags)
{
    auto preset = makePreset (false);
    // Giving a reason makes the preset unavailable. The page form below carries both the flag and
    // the text; the stored form has neither.
    preset.setAvailability ("needs samples");
    const auto page = preset.getUIState();
    EXPECT_EQ (
        json (page),
        R"({"name": "Bright", "description": "for \"jazz\"", "data": {"uiData": {}}, )"
        R"("paramStates": [{"uid": "tone", "value": 0.25, "config": "default", "jitter": 0.5}, )"
        R"({"uid": "releaseTime", "value": 180.0, "config": "ms", "jitter": 0.0}], )"
        R"("modMatrix": [{"sourceID": "lfo1", "targetID": "param-tone", "depth": 0.5, )"
        R"("attackMS": 10.0, "releaseMS": 20.0, "bipolar": true}], )"
        R"("available": false, "errorString": "needs samples", "dawState": false})");
    EXPECT_EQ (page["paramStates"][0].getObjectTypeName(), "ParamState");
    EXPECT_EQ (page["modMatrix"][0].getObjectTypeName(), "ModMatrixEntry");

    // For a host state the page form adds "locked" to the parameter objects, as the stored form
    // adds a fifth element.
    const auto hostPage = makePreset (true).getUIState();
    EXPECT_EQ (
        json (hostPage["paramStates"][1]),
        R"({"uid": "releaseTime", "value": 180.0, "config": "ms", "jitter": 0.0, "locked": false})");
    EXPECT_TRUE (hostPage["dawState"].getBool());
}

TEST (PresetForms, NewPresetHasAnEmptyPresetDataObject)
{
    const Preset preset;
    EXPECT_FALSE (preset.dawState);
    EXPECT_TRUE (preset.available);
    // A new preset starts with an empty object, written as {}. That differs from a preset read
    // without data, which stays void and is written as null.
    EXPECT_EQ (preset.data.getObjectTypeName(), "PresetData");
    EXPECT_EQ (
        json (preset.getState()),
        R"({"name": "", "description": "", "data": {}, "paramStates": [], "modMatrix": []})");
}

// Compares text with text, so a member lost or changed on the way back shows up without listing
// the fields.
TEST (PresetRoundTrip, UserPresetReadsBackToTheSameStoredForm)
{
    const auto stored = json (makePreset (false).getState());
    const auto back = read (stored);
    EXPECT_EQ (json (back.getState()), stored);
    EXPECT_FALSE (back.paramStates[0].locked); // a user preset stores no locks
}

TEST (PresetRoundTrip, HostStateReadsBackAsAUserPresetThatKeepsItsLocks)
{
    // The argument says true, yet the result is no host state: the stored form has no dawState
    // member, and for an object that counts as false. The fifth elements are read all the same, so
    // the locks are kept in memory until the preset is next written with four elements.
    const auto back = read (json (makePreset (true).getState()), true);
    EXPECT_FALSE (back.dawState);
    ASSERT_EQ (back.paramStates.size(), 2u);
    EXPECT_TRUE (back.paramStates[0].locked);
    EXPECT_EQ (json (back.getState()["paramStates"]),
               R"([["tone", 0.25, "default", 0.5], ["releaseTime", 180.0, "ms", 0.0]])");
}

TEST (PresetRoundTrip, PageFormKeepsItsDawStateAndAvailabilityIsAskedAfresh)
{
    auto host = makePreset (true);
    host.setAvailability ("gone");
    // Here the argument is false and the text carries "dawState": true, so the member decides. The
    // "available" and "errorString" members in the same text are ignored.
    const auto back = read (json (host.getUIState()));
    EXPECT_TRUE (back.dawState);
    EXPECT_TRUE (back.available);
    EXPECT_EQ (back.errorString, "");
    EXPECT_EQ (json (back.getUIState()["paramStates"]), json (host.getUIState()["paramStates"]));
}

TEST (PresetRoundTrip, MissingDataStaysVoidAndIsWrittenAsNull)
{
    const auto preset = read (R"({"name": "x", "paramStates": []})");
    EXPECT_TRUE (preset.data.isVoid());
    EXPECT_EQ (
        json (preset.getState()),
        R"({"name": "x", "description": "", "data": null, "paramStates": [], "modMatrix": []})");
}

TEST (PresetRoundTrip, MatrixConnectionsSurviveAPresetInAnyOrder)
{
    palvex::ModMatrix matrix;
    matrix.registerSource ("lfo1", "");
    matrix.registerSource ("lfo2", "");
    for (auto* target : {"param-tone", "param-gain", "param-detune"})
        matrix.registerTarget (target, "");
    // Both sources reach "param-tone" and both also reach another target, so mixing up sources or
    // targets would change the result.
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true);
    matrix.setConnection ("lfo2", "param-tone", -0.25f, 0.0f, 5.0f, false);
    matrix.setConnection ("lfo1", "param-gain", 1.0f, 100.0f, 0.0f, false);
    matrix.setConnection ("lfo2", "param-detune", 0.125f, 3.0f, 4.0f, true);

    Preset preset;
    preset.modMatrix = matrix.getSerializedMatrix();
    const auto back = read (json (preset.getState()));

    palvex::ModMatrix restored; // nothing registered: loading does not check
    restored.loadSerializedMatrix (back.modMatrix);
    EXPECT_EQ (sorted (restored.getSerializedMatrix().entries),
               sorted (matrix.getSerializedMatrix().entries));
    // Without the count, two empty lists would also pass the comparison above.
    EXPECT_EQ (restored.getSerializedMatrix().entries.size(), 4u);
}

//==============================================================================
struct FromStateCase
{
    // Also becomes the test's name suffix, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    const char* json;
    bool dawStateArgument;
    const char* error; // null when it reads
    // Left empty in the error cases. A case that reads must supply one, since calling an empty
    // std::function throws.
    std::function<void (const Preset&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FromStateCase. It makes failures show the case name.
void PrintTo (const FromStateCase& c, std::ostream* os) { *os << c.name; }

class PresetFromState : public ::testing::TestWithParam<FromStateCase>
{
};

TEST_P (PresetFromState, ReadsLenientlyAndFailsOnStructure)
{
    const auto& c = GetParam();
    const auto state = choc::json::parse (c.json);
    if (c.error != nullptr)
    {
        // A plain try block lets the message be compared as well as the type. Reaching ADD_FAILURE
        // means that nothing was thrown; an exception of another type leaves the test and is
        // reported by GoogleTest.
        try
        {
            Preset::fromState (state, c.dawStateArgument, nullptr);
            ADD_FAILURE() << "no error";
        }
        catch (const choc::value::Error& e)
        {
            EXPECT_STREQ (e.what(), c.error);
        }
        return;
    }

    const auto preset = Preset::fromState (state, c.dawStateArgument, nullptr);
    EXPECT_TRUE (preset.available);
    c.check (preset);
}

// Input that is no object gives a new preset. An object must have paramStates that can be walked
// through: missing or null fails with one message, a number or text with another. The matrix is
// more lenient, as missing or null means no connections, but a number still fails. Scalars of the
// wrong type never fail; they are converted or replaced by a default.
INSTANTIATE_TEST_SUITE_P (
    Cases, PresetFromState,
    ::testing::Values (
        FromStateCase{"AnArrayIsAnEmptyPreset", "[1, 2]", true, nullptr,
                      [] (const Preset& p)
                      {
                          EXPECT_EQ (p.name, "");
                          // The argument only matters for input that is no object; an object uses
                          // its own member or counts as false.
                          EXPECT_TRUE (p.dawState); // from the argument
                          EXPECT_TRUE (p.paramStates.empty());
                          EXPECT_EQ (p.data.getObjectTypeName(), "PresetData");
                      }},
        FromStateCase{"ANumberIsAnEmptyPreset", "3", false, nullptr,
                      [] (const Preset& p) { EXPECT_EQ (p.name, ""); }},
        FromStateCase{"NoParamStates", "{}", false, "This type doesn't have sub-elements", {}},
        FromStateCase{"NullParamStates",
                      R"({"paramStates": null})",
                      false,
                      "This type doesn't have sub-elements",
                      {}},
        FromStateCase{"NumberParamStates", R"({"paramStates": 3})", false, "Invalid type", {}},
        FromStateCase{"TextParamStates", R"({"paramStates": "tone"})", false, "Invalid type", {}},
        FromStateCase{"OnlyEmptyParamStates", R"({"paramStates": []})", true, nullptr,
                      [] (const Preset& p)
                      {
                          // An object without a name becomes "init", while input that is no object
                          // keeps the empty name of a new preset.
                          EXPECT_EQ (p.name, "init");
                          EXPECT_EQ (p.description, "");
                          EXPECT_FALSE (p.dawState); // no member: a stored form
                          EXPECT_TRUE (p.data.isVoid());
                          EXPECT_TRUE (p.paramStates.empty());
                          EXPECT_TRUE (p.modMatrix.entries.empty());
                      }},
        FromStateCase{"NonStringNameAndDescription",
                      R"({"name": 5, "description": [], "paramStates": []})", false, nullptr,
                      [] (const Preset& p)
                      {
                          // A value of the wrong type is treated like a missing one; 5 does not
                          // become "5".
                          EXPECT_EQ (p.name, "init");
                          EXPECT_EQ (p.description, "");
                      }},
        FromStateCase{"DawStateMember", R"({"dawState": 1, "paramStates": []})", false, nullptr,
                      [] (const Preset& p) { EXPECT_TRUE (p.dawState); }},
        FromStateCase{
            "ParamStatesObjectGivesItsMemberValues",
            R"({"paramStates": {"b": ["tone", 3, "default"], "a": {"uid": "gain"}}})", false,
            nullptr,
            [] (const Preset& p)
            {
                // The member names "b" and "a" are ignored and the values are taken in written
                // order, so "tone" comes first. The entries may mix the array and object forms.
                ASSERT_EQ (p.paramStates.size(), 2u);
                expectParamState (p.paramStates[0], {"tone", 3.0f, "default", 0.0f, false});
                expectParamState (p.paramStates[1], {"gain", 0.0f, "", 0.0f, false});
            }},
        FromStateCase{
            "ArrayEntriesOfThreeFourAndFive",
            R"({"paramStates": [["tone", 3, "default"], ["gain", -6, "db", 0.5],)"
            R"( ["bypass", 1, "default", 0, true]]})",
            false, nullptr,
            [] (const Preset& p)
            {
                // Three elements are the least an array entry may have; jitter then defaults to 0
                // and the lock to false. A fifth element is read although this is no host state.
                ASSERT_EQ (p.paramStates.size(), 3u);
                expectParamState (p.paramStates[0], {"tone", 3.0f, "default", 0.0f, false});
                expectParamState (p.paramStates[1], {"gain", -6.0f, "db", 0.5f, false});
                expectParamState (p.paramStates[2], {"bypass", 1.0f, "default", 0.0f, true});
            }},
        FromStateCase{"ArrayEntryOfTwo",
                      R"({"paramStates": [["tone", 3]]})",
                      false,
                      "Index out of range",
                      {}},
        FromStateCase{
            "NumberEntry", R"({"paramStates": [5]})", false, "This type is not an object", {}},
        FromStateCase{"MistypedScalarsTakeDefaultsAndNumericStringsConvert",
                      R"({"paramStates": [{"uid": 7, "value": "0.25", "config": 3,)"
                      R"( "jitter": "abc", "locked": "1"}, [1, "abc", null, "0.5"]]})",
                      false, nullptr,
                      [] (const Preset& p)
                      {
                          ASSERT_EQ (p.paramStates.size(), 2u);
                          // Text converts to a number where it can, so "0.25" gives 0.25 and "abc"
                          // gives 0, and "1" counts as true. It does not work the other way: the
                          // number 7 as uid gives an empty text.
                          expectParamState (p.paramStates[0], {"", 0.25f, "", 0.0f, true});
                          // The array form follows the same rules: the null config becomes an
                          // empty text and "0.5" becomes a jitter of 0.5.
                          expectParamState (p.paramStates[1], {"", 0.0f, "", 0.5f, false});
                      }},
        FromStateCase{"DataOfAnyType", R"({"data": [1], "paramStates": []})", false, nullptr,
                      [] (const Preset& p) { EXPECT_EQ (json (p.data), "[1]"); }},
        FromStateCase{"MatrixEntriesWithDefaults",
                      R"({"paramStates": [], "modMatrix": [{"sourceID": "lfo1"},)"
                      R"( {"targetID": 2, "depth": "0.5", "attackMS": true, "bipolar": "true"}]})",
                      false, nullptr,
                      [] (const Preset& p)
                      {
                          ASSERT_EQ (p.modMatrix.entries.size(), 2u);
                          // Only the source is given; the other fields fall back to empty text, 0
                          // and false, and the entry is kept.
                          EXPECT_EQ (p.modMatrix.entries[0],
                                     (SerializedMatrixEntry{"lfo1", "", 0.0f, 0.0f, 0.0f, false}));
                          // The numeric targetID becomes empty text, "0.5" becomes 0.5, true
                          // becomes an attack of 1, and the text "true" counts as true.
                          EXPECT_EQ (p.modMatrix.entries[1],
                                     (SerializedMatrixEntry{"", "", 0.5f, 1.0f, 0.0f, true}));
                      }},
        FromStateCase{"NullMatrixIsNoMatrix", R"({"paramStates": [], "modMatrix": null})", false,
                      nullptr, [] (const Preset& p) { EXPECT_TRUE (p.modMatrix.entries.empty()); }},
        FromStateCase{
            "NumberMatrix", R"({"paramStates": [], "modMatrix": 3})", false, "Invalid type", {}},
        FromStateCase{"NumberMatrixElement",
                      R"({"paramStates": [], "modMatrix": [1]})",
                      false,
                      "This type is not an object",
                      {}}),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
// Refuses by the name "init", which fromState gives to an object without a name. An empty optional
// means that the preset is available.
Preset::Availability refuseTheUnnamed (Preset& preset)
{
    if (preset.name == "init")
        return "This preset needs its samples";
    return std::nullopt;
}
} // namespace

TEST (PresetAvailability, ProcessorDecidesAvailableAndErrorString)
{
    testing_support::TempHome home;
    testing_support::TestProcessor processor;
    // Has to be set before fromState is called, since the answer is taken while the preset is
    // read.
    processor.availability = refuseTheUnnamed;

    const auto state = choc::json::parse (R"({"paramStates": []})");
    const auto refused = Preset::fromState (state, false, &processor);
    EXPECT_FALSE (refused.available);
    EXPECT_EQ (refused.errorString, "This preset needs its samples");

    // The same processor accepts this one because it has a name, so the refusal above came from
    // the callback's answer and not from merely passing a processor.
    const auto named = Preset::fromState (choc::json::parse (R"({"name": "A", "paramStates": []})"),
                                          false, &processor);
    EXPECT_TRUE (named.available);
    EXPECT_EQ (named.errorString, "");

    EXPECT_TRUE (Preset::fromState (state, false, nullptr).available); // nobody asked
    // A bare number gives a preset whose name is empty, not "init", so refuseTheUnnamed has no
    // reason to refuse it.
    EXPECT_TRUE (Preset::fromState (choc::json::parse ("3"), false, &processor).available);
}
