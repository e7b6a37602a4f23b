// Loading and saving presets through the instrument, one case a row: where the mapping comes
// from, when the rest applies, the tuning and curve rules, availability and the page's saves.
#include "tests/instrument/presets/PresetRig.h"

#include "framework/core/FileBackedPreset.h"

#include <functional>

namespace presets_test
{
namespace
{
// Differs from the 0.0 that outputGain has in a freshly built instrument, so reading this
// parameter tells whether the preset's settings have been applied yet.
constexpr float presetGain = -3.0f;

// Declared ahead because the two types need each other: a row holds a function taking the fixture,
// and the fixture is parameterised on the row.
struct Cases;
struct PresetCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::function<void (Cases&)> run;
};

// Each row runs on its own fixture with two mapping files on disk, an audio thread running and
// "First" playing. A row receives the fixture itself and so can use all its helpers.
struct Cases : PresetFixture, ::testing::WithParamInterface<PresetCase>
{
    juce::File first, keys;

    // The mapping files are written before the instrument is built, so they are there when it
    // first looks for them. Audio has to run before the wait, which ends once "First" has started.
    void SetUp() override
    {
        first = addMapping ("a-first", "First", 440.0);
        keys = addMapping ("keys", "Keys", middleC);
        build();
        startAudio();
        ASSERT_TRUE (awaitStarted ("First"));
        // Empties the recorded curve events of the start-up, so that a case sees only those it
        // causes.
        takeEvents ("window.ui.velocityCurveUpdated");
    }

    /** The current settings with outputGain at presetGain, and the given data. */
    Preset presetWith (const std::string& dataJson, bool dawState = false)
    {
        // createPreset captures the live parameter values, so the gain is changed just for that
        // call and then put back. The instrument therefore still reads its old gain when the
        // preset is loaded, and a later presetGain can only come from the load. The data made by
        // createPreset is replaced whole, so a key missing from dataJson is missing from the
        // preset.
        const auto before = userValue ("outputGain");
        setUserValue ("outputGain", presetGain);
        auto preset = processor->createPreset ("made", dawState);
        setUserValue ("outputGain", before);
        preset.data = choc::json::parse (dataJson);
        return preset;
    }

    // Already a quoted JSON string, so it goes into a data object without further quotes.
    std::string firstPath() { return quoted (first); }

    // Runs the message loop while it waits, and gives false if the mode never arrives in time.
    bool awaitMode (int mode)
    {
        return testing_support::pumpMessagesUntil (
            [&] { return sampler().tuningManager.getMode() == mode; });
    }

    std::string currentScaleName()
    {
        return sampler().tuningManager.getCurrentTuning().tuning.getScale().name;
    }

    /** Loads a preset that only sets the tuning, on the current mapping. */
    void loadTuning (const std::string& tuningJson, int mode)
    {
        // Names the current file as its mapping, so no other mapping has to load before the tuning
        // applies. With mode 2 the data ends in "tuningMode": 2, a number and not text.
        auto preset = presetWith (R"({"mappingPath": )" + firstPath() + R"(, "fileTuning": )" +
                                  tuningJson + R"(, "tuningMode": )" + std::to_string (mode) + "}");
        presets().loadPreset (preset);
        // Lets the audio thread run some blocks with the new tuning before the case goes on. A
        // failed ASSERT leaves only this helper, not the case that called it.
        ASSERT_TRUE (audio->awaitBlocks (4));
    }
};

// Builds the "fileTuning" object. The scale's name is kept apart from its Scala text, so a case
// can change one and not the other.
std::string tuningJson (const std::string& scala, const std::string& name)
{
    return choc::json::toString (
        choc::value::createObject ("Tuning", "scalaData", scala, "scaleName", name));
}

const PresetCase cases[] = {
    {"SameFileAppliesAtOnceWithNoReload",
     [] (Cases& t)
     {
         // Kept to compare its sequence number later: a reload would put a job with another number
         // in its place.
         const auto job = t.sampler().getCurrentJob();
         auto preset = t.presetWith (R"({"mappingPath": )" + t.firstPath() + "}");
         t.presets().loadPreset (preset);
         // Read with no message loop run since the load, so the settings must have been applied
         // within loadPreset itself.
         EXPECT_EQ (t.userValue ("outputGain"), presetGain);
         // Gives a reload started in the background time to show before the sequence is compared.
         testing_support::pumpMessagesFor (400);
         EXPECT_EQ (t.sampler().getCurrentJob()->sequence, job->sequence);
     }},
    {"PathDifferingOnlyInCaseIsAnotherFile",
     [] (Cases& t)
     {
         // Stands beside a-first.sm2 as a second file, which needs a file system that tells case
         // apart. Its state reuses the first mapping's sound but is called "Upper", so the two can
         // be told apart once active.
         const auto upper = t.first.getSiblingFile ("A-FIRST.sm2");
         testing_support::writeMapping (
             upper, oneSoundState (t.first.getSiblingFile ("a-first.wav"), "Upper"));
         auto preset = t.presetWith (R"({"mappingPath": )" + t.quoted (upper) + "}");
         t.presets().loadPreset (preset);
         // Still the old gain, which shows the path was not taken for the current file: a match
         // would have applied the settings at once.
         EXPECT_EQ (t.userValue ("outputGain"), 0.0f);
         ASSERT_TRUE (t.awaitActive ("Upper"));
         EXPECT_TRUE (testing_support::pumpMessagesUntil (
             [&] { return t.userValue ("outputGain") == presetGain; }));
         EXPECT_EQ (t.currentFile(), upper);
     }},
    {"NameFindsTheLastCachedMappingWhenThePathIsGone",
     [] (Cases& t)
     {
         // The path leads to no file, so the name has to decide, and of the mappings found under
         // "piano" it picks Keys.
         auto preset = t.presetWith (R"({"mappingName": "piano", "mappingPath": "/gone/x.sm2"})");
         t.presets().loadPreset (preset);
         ASSERT_TRUE (t.awaitActive ("Keys"));
         EXPECT_TRUE (testing_support::pumpMessagesUntil (
             [&] { return t.userValue ("outputGain") == presetGain; }));
     }},
    {"NameSharedByManyMappingsTakesThePresetsOwnFile",
     [] (Cases& t)
     {
         auto preset =
             t.presetWith (R"({"mappingName": "piano", "mappingPath": )" + t.firstPath() + "}");
         t.presets().loadPreset (preset);
         // The name alone would lead to Keys, as in the case above. Applying at once and staying
         // on the first file shows that the preset's path chooses among mappings of one name.
         EXPECT_EQ (t.userValue ("outputGain"), presetGain);
         EXPECT_EQ (t.currentFile(), t.first);
     }},
    {"UserPresetWaitsForItsMapping",
     [] (Cases& t)
     {
         auto preset =
             t.presetWith (R"({"mappingName": "piano", "mappingPath": )" + t.quoted (t.keys) + "}");
         t.presets().loadPreset (preset);
         // The gain must not move while "First" still plays, or the old sound would be heard with
         // the new preset's settings. It changes after Keys has become active.
         EXPECT_EQ (t.userValue ("outputGain"), 0.0f);
         ASSERT_TRUE (t.awaitActive ("Keys"));
         EXPECT_TRUE (testing_support::pumpMessagesUntil (
             [&] { return t.userValue ("outputGain") == presetGain; }));
     }},
    {"HostStateAppliesAtOnceAndItsMappingFollows",
     [] (Cases& t)
     {
         // The last argument marks the preset as host state, the one difference from the case
         // above, and it reverses the order: settings first, mapping afterwards.
         auto preset = t.presetWith (
             R"({"mappingName": "piano", "mappingPath": )" + t.quoted (t.keys) + "}", true);
         t.presets().loadPreset (preset);
         EXPECT_EQ (t.userValue ("outputGain"), presetGain);
         // Checked before the message loop runs, so the settings are seen in place while the old
         // mapping is still the active one.
         EXPECT_EQ (t.activeName(), "First");
         EXPECT_TRUE (t.awaitActive ("Keys"));
     }},
    {"MappingStateRoadLoadsTheStateAndKeepsTheFile",
     [] (Cases& t)
     {
         // Built on the sound of Keys but named "Inline", a name no mapping file here has, so its
         // becoming active shows that the state in the preset was loaded.
         const auto inline_ = oneSoundState (t.keys.getSiblingFile ("keys.wav"), "Inline");
         MappingStateOptions options;
         options.includeAbsolutePaths = true;
         auto preset = t.presetWith (R"({"mappingState": )" +
                                     choc::json::toString (inline_.getState (options)) + "}");
         t.presets().loadPreset (preset);
         ASSERT_TRUE (t.awaitActive ("Inline"));
         EXPECT_TRUE (testing_support::pumpMessagesUntil (
             [&] { return t.userValue ("outputGain") == presetGain; }));
         // The sound now comes from the inline state while the current file is unchanged, so a
         // preset created afterwards still refers to the first file by name and path.
         EXPECT_EQ (t.currentFile(), t.first);
         const auto created = t.processor->createPreset ("after", false);
         EXPECT_EQ (created.data["mappingName"].castToType<std::string> ({}), pianoName);
         EXPECT_EQ (created.data["mappingPath"].castToType<std::string> ({}),
                    t.first.getFullPathName().toStdString());
     }},
    {"NoMappingAnywhereFailsAndChangesNothing",
     [] (Cases& t)
     {
         // Neither the name nor the path leads to a mapping. The error comes out of loadPreset
         // itself, and the settings and the active mapping stay as they were.
         auto preset = t.presetWith (R"({"mappingName": "Nope", "mappingPath": "relative.sm2"})");
         EXPECT_THROW (t.presets().loadPreset (preset), choc::value::Error);
         testing_support::pumpMessagesFor (300);
         EXPECT_EQ (t.userValue ("outputGain"), 0.0f);
         EXPECT_EQ (t.activeName(), "First");
     }},
    {"AvailabilityNeedsTheMappingByName",
     [] (Cases& t)
     {
         // The answer is a reason when the preset cannot be used and nullopt when it can. The
         // reason is built from the mapping's name, so without one only "needs " is left.
         auto none = PresetFixture::presetWithData ("{}");
         EXPECT_EQ (t.processor->isPresetAvailable (none), std::optional<std::string> ("needs "));
         auto unknown = PresetFixture::presetWithData (R"({"mappingName": "Nope"})");
         EXPECT_EQ (t.processor->isPresetAvailable (unknown),
                    std::optional<std::string> ("needs Nope"));
         auto known = PresetFixture::presetWithData (R"({"mappingName": "piano"})");
         EXPECT_EQ (t.processor->isPresetAvailable (known), std::nullopt);
         Preset notObject;
         // Data that is no object is an error and not merely an unavailable preset.
         notObject.data = choc::value::Value (3);
         EXPECT_THROW (t.processor->isPresetAvailable (notObject), choc::value::Error);
         // A preset made with no mapping file current carries none of the keys.
         t.sampler().resetMapping();
         auto created = t.processor->createPreset ("empty", false);
         EXPECT_EQ (created.data.size(), 0u);
         EXPECT_EQ (t.processor->isPresetAvailable (created),
                    std::optional<std::string> ("needs "));
     }},
    {"EqualScalaTextLeavesTheTuningAndEmptyTextIsEqualTemperament",
     [] (Cases& t)
     {
         // Sets a known scale first, since the next load is judged by whether this scale's name
         // survives.
         t.loadTuning (tuningJson (nineteenTone, "first name"), 2);
         ASSERT_TRUE (testing_support::pumpMessagesUntil (
             [&] { return t.currentScaleName() == "first name"; }));
         t.loadTuning (tuningJson (nineteenTone, "second name"), 2);
         testing_support::pumpMessagesFor (200);
         // The second preset differs in scaleName alone. Tunings are compared by their Scala text,
         // so the equal text leaves the old tuning in place together with its old name.
         EXPECT_EQ (t.currentScaleName(), "first name");
         t.loadTuning (tuningJson ("", "plain"), 2);
         ASSERT_TRUE (
             testing_support::pumpMessagesUntil ([&] { return t.currentScaleName() == "plain"; }));
         const auto tuning = t.sampler().tuningManager.getCurrentTuning();
         EXPECT_EQ (tuning.scalaData, "");
         EXPECT_EQ (tuning.tuning.getScale().description, "12 tone equal temperament");
     }},
    {"TuningModeReadsLeniently",
     [] (Cases& t)
     {
         // Text "2" reads as mode 2, a missing key as 0 and true as 1. The order matters: each
         // load asks for a mode other than the one before it, so a wait cannot be met by a value
         // left over, and the 0 must come from the missing key.
         auto asText =
             t.presetWith (R"({"mappingPath": )" + t.firstPath() + R"(, "tuningMode": "2"})");
         t.presets().loadPreset (asText);
         EXPECT_TRUE (t.awaitMode (2));
         auto missing = t.presetWith (R"({"mappingPath": )" + t.firstPath() + "}");
         t.presets().loadPreset (missing);
         EXPECT_TRUE (t.awaitMode (0));
         auto asBool =
             t.presetWith (R"({"mappingPath": )" + t.firstPath() + R"(, "tuningMode": true})");
         t.presets().loadPreset (asBool);
         EXPECT_TRUE (t.awaitMode (1));
     }},
    {"LockedCurveOrNoCurveLeavesTheEngineCurve",
     [] (Cases& t)
     {
         const auto steep = choc::json::toString (steepCurve().getState());
         EXPECT_FALSE (t.callOk ("sampler_getVelocityCurveLocked").getBool());
         // The number 1 counts as true here, as the next line confirms.
         t.callOk ("sampler_setVelocityCurveLocked", "[1]");
         EXPECT_TRUE (t.callOk ("sampler_getVelocityCurveLocked").getBool());
         auto curved = t.presetWith (R"({"mappingPath": )" + t.firstPath() +
                                     R"(, "velocityCurve": )" + steep + "}");
         t.presets().loadPreset (curved);
         // The curve reaches the engine through the audio thread, so some blocks must pass before
         // an unchanged curve means anything.
         ASSERT_TRUE (t.audio->awaitBlocks (8));
         EXPECT_EQ (t.engineCurve(), SegmentCurve());
         EXPECT_TRUE (t.takeEvents ("window.ui.velocityCurveUpdated").empty());

         // The text "false" takes the lock off: the same curved preset that was ignored above
         // takes effect at the end of this case.
         t.callOk ("sampler_setVelocityCurveLocked", R"(["false"])");
         // Puts a curve other than the default in the engine, so that a preset without a curve
         // would be caught if it reset the engine to the default.
         t.sampler().setVelocityCurve (steepCurve());
         t.takeEvents ("window.ui.velocityCurveUpdated");
         auto plain = t.presetWith (R"({"mappingPath": )" + t.firstPath() + "}");
         t.presets().loadPreset (plain);
         ASSERT_TRUE (t.audio->awaitBlocks (8));
         EXPECT_EQ (t.engineCurve(), steepCurve());
         EXPECT_TRUE (t.takeEvents ("window.ui.velocityCurveUpdated").empty());

         // Back to the default curve, so that the steep one arriving from the preset is a visible
         // change. The event this causes is dropped before the load.
         t.sampler().setVelocityCurve (SegmentCurve());
         t.takeEvents ("window.ui.velocityCurveUpdated");
         t.presets().loadPreset (curved);
         // Taken straight after the load, so the page is told within loadPreset, once, with the
         // curve as the event's first argument. The engine may follow later, hence the wait below.
         const auto told = t.takeEvents ("window.ui.velocityCurveUpdated");
         ASSERT_EQ (told.size(), 1u);
         EXPECT_EQ (SegmentCurve::fromState (told[0][0]), steepCurve());
         EXPECT_TRUE (t.awaitCurve (steepCurve()));
     }},
    {"InvalidPresetChangesNothing",
     [] (Cases& t)
     {
         // Each preset below names "piano", which can be found, so only the faulty part stops it.
         // An unchanged job at the end shows that the data is checked before any mapping load
         // begins.
         const auto job = t.sampler().getCurrentJob();
         // In Scala text a line starting with "!" is a comment, so this reads as description
         // "bad", 3 notes, then "nope", which is no pitch.
         auto badScala = t.presetWith (
             R"({"mappingName": "piano", "fileTuning": {"scalaData": "! x\nbad\n 3\n!\n nope\n"}})");
         EXPECT_THROW (t.presets().loadPreset (badScala), Tunings::TuningError);
         auto badCurve = t.presetWith (R"({"mappingName": "piano", "velocityCurve": 4})");
         EXPECT_THROW (t.presets().loadPreset (badCurve), choc::value::Error);
         auto badTuning = t.presetWith (R"({"mappingName": "piano", "fileTuning": "x"})");
         EXPECT_THROW (t.presets().loadPreset (badTuning), choc::value::Error);
         testing_support::pumpMessagesFor (400);
         EXPECT_EQ (t.userValue ("outputGain"), 0.0f);
         EXPECT_EQ (t.sampler().getCurrentJob()->sequence, job->sequence);
         EXPECT_EQ (t.currentFile(), t.first);
         EXPECT_TRUE (t.takeEvents ("window.ui.velocityCurveUpdated").empty());
     }},
    {"SavedJsonWithANumberForCategoryGoesToFactory",
     [] (Cases& t)
     {
         // Drops earlier reload events, so the empty check below speaks for this save alone.
         t.takeEvents ("window.ui.reloadPresets");
         const auto json = choc::json::toString (
             PresetFixture::presetWithData (R"({"mappingName": "piano"})").getState());
         // The first argument is the category. A number is not refused: the preset goes into the
         // factory folder, and the page is not told to reload its presets.
         t.callOk ("sampler_savePresetJSON", "[7, " + json + "]");
         EXPECT_TRUE (t.processor->getResources()
                          .getPresetsFolder()
                          .getChildFile ("factory/made.pvpreset")
                          .existsAsFile());
         EXPECT_TRUE (t.takeEvents ("window.ui.reloadPresets").empty());
         // With the preset left out, the error comes from reading the second argument.
         EXPECT_EQ (t.callError ("sampler_savePresetJSON", "[7]"), "Index out of range");
     }},
    {"NamesAndCategoriesThatAreNotOneComponentAreRefused",
     [] (Cases& t)
     {
         t.takeEvents ("window.ui.reloadPresets");
         const auto folder = t.processor->getResources().getPresetsFolder();
         // Used twice: as the target of the absolute name below, and afterwards to see that no
         // file was written there.
         const auto outside = t.home.getHome().getChildFile ("x.pvpreset");
         // Tries a name that climbs, a category that climbs and a category that is only "..". Each
         // must be answered with an error.
         for (const auto* arguments : {R"(["../x", "", "Keys", false])",
                                       R"(["x", "", "../x", false])", R"(["x", "", "..", false])"})
             EXPECT_FALSE (t.callError ("sampler_savePreset", arguments).empty()) << arguments;
         const auto absolute = "[" + t.quoted (outside) + R"(, "", "Keys", false])";
         EXPECT_FALSE (t.callError ("sampler_savePreset", absolute).empty());
         // Saving from JSON takes the category from the page as well, so the same rule is checked
         // on that way in.
         EXPECT_FALSE (
             t.callError ("sampler_savePresetJSON", R"(["../up", {"name": "x", "data": {}}])")
                 .empty());
         EXPECT_FALSE (outside.exists());
         // The place where category ".." with name "x" would end up: one level above the presets
         // folder, beside it.
         EXPECT_FALSE (folder.getSiblingFile ("x.pvpreset").exists());
         EXPECT_TRUE (t.takeEvents ("window.ui.reloadPresets").empty());
         // A refused save must not leave its preset behind as the last one loaded.
         EXPECT_FALSE (t.processor->getLastLoadedPreset().has_value());
         // Leaves out the fourth argument, which the calls above give as false, so it has no
         // default.
         EXPECT_EQ (t.callError ("sampler_savePreset", R"(["x", "", "Keys"])"),
                    "Index out of range");
     }},
};

// One test body serves the whole table: the row's function is called with this fixture, already
// set up.
TEST_P (Cases, Behaves) { GetParam().run (*this); }

// Uses the row's name in place of a number, so a case appears as
// Presets/Cases.Behaves/UserPresetWaitsForItsMapping and can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P (Presets, Cases, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace presets_test
