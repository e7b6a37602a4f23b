/*
 * Checks which sampler settings outlive the processor and what their setters do to the running
 * engine. Setters are called by name with JSON arguments through the rig; the results are read
 * from the sampler, from the saved config or from the events sent out. The restart tests put
 * values in the config, save it and rebuild the processor, after which the sampler must be fetched
 * again from the rig. Broken and out-of-range stored values are fed in the same way, to pin down
 * what the engine falls back to.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

using namespace sampler_attachment_test;

namespace
{
// Compared as text with what is saved, returned and sent, so its spacing, key order and number
// format must be those of the JSON writer. The control point at (0.9, 0.1) pulls the curve well
// below the straight line.
constexpr const char* bentCurve =
    R"({"segments": [{"start": {"x": 0.0, "y": 0.0}, "end": {"x": 1.0, "y": 1.0}, )"
    R"("control": {"x": 0.9, "y": 0.1}}]})";

// The keys the setters under test may write. Tests walk this list to show that a key which should
// be absent is absent, so a newly kept setting belongs here too.
const std::vector<const char*> ourKeys{"velocityCurve", "pitchBendRange", "perNotePitchBendRange",
                                       "mpeEnabled", "ambienceHoldTime"};

SegmentCurve curveOf (sampler2::Sampler& sampler) { return sampler.copyVelocityCurve(); }

/** The voice count the sampler plays once its voices have stopped. */
int voiceCountOf (const sampler2::Sampler& sampler)
{
    // A new count may still be waiting for the voices to stop; maxVoices then holds the old one,
    // and the pending value is the one to compare.
    return sampler.maxVoicesChangePending ? sampler.pendingMaxVoices.load()
                                          : sampler.maxVoices.load();
}

struct Settings : ::testing::Test
{
    SamplerRig rig;

    float voicesParameter() { return rig.processor->getParameter ("maxVoices")->getUserValue(); }

    /** Stores the values as an earlier run left them, then builds a new processor. */
    void restartWith (const std::vector<std::pair<const char*, juce::var>>& stored)
    {
        // The order matters: the new processor takes its settings from the file, so the values
        // must be saved before the rebuild.
        for (const auto& [key, value] : stored)
            rig.config().setValue (key, value);
        rig.config().save();
        rig.rebuild();
    }
};

/** What one setter writes, read back from the file on disk at once. */
struct StoredSetting
{
    // The name becomes part of the test's name, so it has to be unique and made of letters and
    // digits. onDisk is the stored text, not the argument: true is kept as 1, and a hold time of
    // -1 as -1.0.
    const char* name;
    const char* setter;
    const char* arguments;
    const char* key;
    const char* onDisk;
};

// GoogleTest finds this by overload and prints the name for a parameter instead of its raw bytes.
void PrintTo (const StoredSetting& s, std::ostream* os) { *os << s.name; }

struct SettingsOnDisk : ::testing::TestWithParam<StoredSetting>
{
    SamplerRig rig;
};

// The curve's row has empty arguments because bentCurve is a pointer and cannot be joined to
// literals here; the test puts the brackets around it. MPE has a row for each state, since
// switching it off must store a 0 rather than leave the key out.
const StoredSetting storedSettings[] = {
    {"VelocityCurve", "sampler_setVelocityCurve", "[]", "velocityCurve", bentCurve},
    {"PitchBendRange", "sampler_setPitchBendRange", "[12]", "pitchBendRange", "12"},
    {"PerNotePitchBendRange", "sampler_setPerNotePitchBendRange", "[24]", "perNotePitchBendRange",
     "24"},
    {"MpeOn", "sampler_setMPEMode", "[true]", "mpeEnabled", "1"},
    {"MpeOff", "sampler_setMPEMode", "[false]", "mpeEnabled", "0"},
    {"AmbienceHoldTime", "sampler_setAmbienceHoldTime", "[-1]", "ambienceHoldTime", "-1.0"},
};
} // namespace

TEST_P (SettingsOnDisk, TheSetterWritesItsKeyAndSavesAtOnce)
{
    const auto& s = GetParam();
    const std::string arguments = std::string (s.setter) == "sampler_setVelocityCurve"
                                      ? "[" + std::string (bentCurve) + "]"
                                      : s.arguments;
    rig.callOk (s.setter, arguments);
    // Read after the call without a save by the test, so a setter that only changed the config in
    // memory would fail here.
    const auto saved = SamplerRig::savedConfig();
    ASSERT_TRUE (saved->containsKey (s.key));
    EXPECT_EQ (saved->getValue (s.key), s.onDisk);
    // The other keys must stay absent: a setter that wrote out the whole state would turn mere
    // starting values into stored ones.
    for (const auto* other : ourKeys)
    {
        if (std::string (other) != s.key)
        {
            EXPECT_FALSE (saved->containsKey (other)) << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Keys, SettingsOnDisk, ::testing::ValuesIn (storedSettings),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Settings, TheOtherSettingsAreNotKept)
{
    // The values checked below differ from the starting ones, for example 30000 against 10000 for
    // the preload size, so a setting that was kept by mistake would show after the rebuild.
    for (const auto& [setter, arguments] : std::vector<std::pair<const char*, const char*>>{
             {"sampler_setPortamentoMode", "[1]"},
             {"sampler_setTuningMode", "[2]"},
             {"sampler_setPreloadSize", "[30000]"},
             {"sampler_setStreamJobSize", "[4096]"},
             {"sampler_setForceSync", "[false]"},
             {"sampler_setInterpolationQuality", "[0]"}})
        rig.callOk (setter, arguments);
    rig.rebuild();
    auto& sampler = rig.sampler();
    EXPECT_EQ (sampler.portamentoManager.portamentoMode, 2);
    EXPECT_EQ (sampler.tuningManager.getMode(), 0);
    EXPECT_EQ (sampler.preloadSize, 10000);
    EXPECT_EQ (sampler.streamJobSize, 8192);
    EXPECT_EQ (sampler.interpolationQuality, 1);
}

TEST_F (Settings, ANewProcessorInTheSameHomeRestoresWhatTheSettersKept)
{
    rig.callOk ("sampler_setVelocityCurve", "[" + std::string (bentCurve) + "]");
    rig.callOk ("sampler_setPitchBendRange", "[7]");
    rig.callOk ("sampler_setPerNotePitchBendRange", "[30]");
    rig.callOk ("sampler_setMPEMode", "[true]");
    rig.callOk ("sampler_setAmbienceHoldTime", "[5.5]");
    rig.callOk ("juce_saveInConfig", R"(["maxVoices", 20])");
    // Copied now, because the rebuild replaces the sampler it comes from.
    const auto curve = curveOf (rig.sampler());

    // The first processor goes, and with it the shared resources; the next reads the file.
    rig.rebuild();
    auto& sampler = rig.sampler();
    EXPECT_TRUE (curveOf (sampler) == curve);
    EXPECT_EQ (sampler.pitchBendRange, 7);
    EXPECT_EQ (sampler.perNotePitchBendRange, 30);
    EXPECT_TRUE (sampler.mpeEnabled);
    EXPECT_FALSE (sampler.isLegacyModeEnabled());
    // The MPE zone must carry both ranges: the per-note one for the member channels and the plain
    // bend range for the master channel.
    EXPECT_EQ (sampler.getZoneLayout().getLowerZone().perNotePitchbendRange, 30);
    EXPECT_EQ (sampler.getZoneLayout().getLowerZone().masterPitchbendRange, 7);
    EXPECT_FLOAT_EQ (sampler.ambienceHoldTime, 5.5f);

    // The kept voice count is the parameter's too. In real time it waits for the voices to
    // stop.
    EXPECT_EQ (voicesParameter(), 20.0f);
    EXPECT_TRUE (sampler.maxVoicesChangePending);
    // These two checks must come before the blocks below, which let the waiting count take over.
    EXPECT_EQ (sampler.pendingMaxVoices, 20);
    rig.runBlock();
    rig.runBlock();
    EXPECT_EQ (sampler.maxVoices, 20);

    // Nothing was written back on the way.
    EXPECT_EQ (rig.callOk ("sampler_getRecentMappings").size(), 0u);
}

TEST_F (Settings, WithoutStoredKeysTheEngineKeepsItsStartingValuesAndNothingIsWritten)
{
    // Nothing was stored before this rebuild, so the values below are the engine's own. They are
    // the reference for the tests that expect a fallback.
    rig.rebuild();
    auto& sampler = rig.sampler();
    EXPECT_TRUE (curveOf (sampler) == SegmentCurve());
    EXPECT_EQ (sampler.pitchBendRange, 2);
    EXPECT_EQ (sampler.perNotePitchBendRange, 48);
    EXPECT_FALSE (sampler.mpeEnabled);
    EXPECT_FLOAT_EQ (sampler.ambienceHoldTime, 3.0f);
    EXPECT_EQ (voicesParameter(), 64.0f);
    EXPECT_EQ (voiceCountOf (sampler), 64) << "the parameter's count";
    EXPECT_EQ (sampler.preloadSize, 10000) << "not the setter's fallback of 20000";
    const auto saved = SamplerRig::savedConfig();
    for (const auto* key : ourKeys)
        EXPECT_FALSE (saved->containsKey (key)) << key;
    EXPECT_FALSE (saved->containsKey ("recentMappings"));
}

TEST_F (Settings, StoredValuesThatCannotBeUsedStartCleanly)
{
    // One stored key with a value, and what the rebuilt sampler must then show.
    struct Case
    {
        const char* key;
        juce::var value;
        std::function<void (sampler2::Sampler&)> check;
    };
    // Numbers past the limits are clamped: a bend range of 500 gives 96 and -4 gives 0, and 200
    // voices give 128. Text that is no number gives 0 and not the starting value, so a bend range
    // of "abc" ends at 0 instead of 2 and a hold time at 0.0 instead of 3.0. A curve that cannot
    // be read leaves the default curve.
    const std::vector<Case> cases{
        {"velocityCurve", "{not json",
         [] (auto& s) { EXPECT_TRUE (curveOf (s) == SegmentCurve()); }},
        {"velocityCurve", "5", [] (auto& s) { EXPECT_TRUE (curveOf (s) == SegmentCurve()); }},
        {"velocityCurve", R"({"segments": 3})",
         [] (auto& s) { EXPECT_TRUE (curveOf (s) == SegmentCurve()); }},
        // What is no count leaves the parameter's.
        {"maxVoices", 0, [] (auto& s) { EXPECT_EQ (voiceCountOf (s), 64); }},
        {"maxVoices", -5, [] (auto& s) { EXPECT_EQ (voiceCountOf (s), 64); }},
        {"maxVoices", 200, [] (auto& s) { EXPECT_EQ (voiceCountOf (s), 128); }},
        {"maxVoices", "abc", [] (auto& s) { EXPECT_EQ (voiceCountOf (s), 64); }},
        {"ambienceHoldTime", "abc", [] (auto& s) { EXPECT_EQ (s.ambienceHoldTime, 0.0f); }},
        {"ambienceHoldTime", "nan", [] (auto& s) { EXPECT_EQ (s.ambienceHoldTime, 0.0f); }},
        {"pitchBendRange", 500, [] (auto& s) { EXPECT_EQ (s.pitchBendRange, 96); }},
        {"pitchBendRange", -4, [] (auto& s) { EXPECT_EQ (s.pitchBendRange, 0); }},
        {"pitchBendRange", "abc", [] (auto& s) { EXPECT_EQ (s.pitchBendRange, 0); }},
        {"perNotePitchBendRange", 97, [] (auto& s) { EXPECT_EQ (s.perNotePitchBendRange, 96); }},
        {"mpeEnabled", "abc", [] (auto& s) { EXPECT_FALSE (s.mpeEnabled); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " " + c.value.toString().toStdString());
        // Without this the keys of the earlier cases would be restored along with this one.
        rig.config().clear();
        restartWith ({{c.key, c.value}});
        c.check (rig.sampler());
    }
}

TEST_F (Settings, MpeValuesEqualToTheEnginesLeaveTheSamplerAlone)
{
    // The instrument configures MPE once more when it is built, so a sampler of its own shows
    // what the attachment did: a new sampler plays the MPE zone it was built with until a
    // configuration is applied.
    const auto restoredOnASamplerOfItsOwn = [this] (const juce::NamedValueSet& stored)
    {
        for (const auto& [key, value] : stored)
            rig.config().setValue (key.toString(), value);
        // Locals are destroyed in reverse order, so the attachment goes before the sampler, cache,
        // manager and connection it was given. Keep it last.
        sampler2::Sampler sampler;
        FileCache cache;
        MappingFileManager manager{juce::StringArray{"piano"}};
        testing_support::RecordingConnection connection;
        SamplerAttachment attachment (connection, sampler, cache, manager);
        return std::pair{sampler.isLegacyModeEnabled(), sampler.getLegacyModePitchbendRange()};
    };

    // These are the engine's starting values. A first of false means that legacy mode was never
    // switched on, so no configuration reached the sampler.
    juce::NamedValueSet equal;
    equal.set ("mpeEnabled", false);
    equal.set ("pitchBendRange", 2);
    equal.set ("perNotePitchBendRange", 48);
    EXPECT_FALSE (restoredOnASamplerOfItsOwn (equal).first) << "the configuration was applied";

    // The keys of the call before are still in the config, so only the bend range differs from the
    // starting values. That one difference is enough to have the configuration applied.
    juce::NamedValueSet range;
    range.set ("pitchBendRange", 12);
    EXPECT_EQ (restoredOnASamplerOfItsOwn (range), std::pair (true, 12));

    // The instrument as a whole plays legacy mode with the kept range.
    restartWith ({{"pitchBendRange", 12}});
    EXPECT_TRUE (rig.sampler().isLegacyModeEnabled());
    EXPECT_EQ (rig.sampler().getLegacyModePitchbendRange(), 12);
}

TEST_F (Settings, TheRecentListComesBackAsStoredWhatEverItsEntriesLack)
{
    // Six entries go in and five come out, in the same order. The bare 5 is dropped; a missing
    // name or one that is no string becomes "init", while an empty name stays empty; a path that
    // is missing, relative or no string becomes empty.
    restartWith ({{"recentMappings",
                   R"([{"name": "a", "path": "/x/a.sm2"}, {"path": "/x/b.sm2"}, {"name": "c"},)"
                   R"( 5, {"name": "", "path": "relative.sm2"}, {"name": 3, "path": 4}])"}});
    EXPECT_EQ (choc::json::toString (rig.callOk ("sampler_getRecentMappings")),
               R"([{"path": "/x/a.sm2", "name": "a"}, {"path": "/x/b.sm2", "name": "init"}, )"
               R"({"path": "", "name": "c"}, {"path": "", "name": ""}, )"
               R"({"path": "", "name": "init"}])");

    // Text that does not parse, and valid JSON that is no array, both give an empty list.
    for (const auto* text : {"not json", "{\"a\": 1}", "7"})
    {
        restartWith ({{"recentMappings", text}});
        EXPECT_EQ (rig.callOk ("sampler_getRecentMappings").size(), 0u) << text;
    }
}

TEST_F (Settings, TheCurveIsSetUnderTheLockSavedAndShownToEveryView)
{
    rig.callOk ("sampler_setVelocityCurve", "[" + std::string (bentCurve) + "]");
    // A straight curve would give 0.5 here, so a value below 0.4 shows that the bend has reached
    // the sampler.
    EXPECT_LT (curveOf (rig.sampler()).getValue (0.5f), 0.4f);
    EXPECT_EQ (choc::json::toString (rig.callOk ("sampler_getVelocityCurve")), bentCurve);
    // Taking the event also empties the queue, so the check after the failed call sees only what
    // that call sent.
    const auto events = rig.takeEvents ("window.ui.velocityCurveUpdated");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (choc::json::toString (events[0]), "[" + std::string (bentCurve) + "]");

    // A curve the engine cannot read changes nothing and tells nobody.
    EXPECT_EQ (rig.callError ("sampler_setVelocityCurve", R"([{"segments": 3}])"), "Invalid type");
    // The refused curve must leave the earlier one in force, not the default.
    EXPECT_EQ (choc::json::toString (rig.callOk ("sampler_getVelocityCurve")), bentCurve);
    EXPECT_TRUE (rig.takeEvents ("window.ui.velocityCurveUpdated").empty());
}

// stopVoicesRequested serves as the witness: reconfiguring sets it, so each step clears it first
// and then looks whether it came back.
TEST_F (Settings, MpeAndBendRangesReconfigureTheInstrumentOnlyWhenTheyChange)
{
    auto& sampler = rig.sampler();
    sampler.stopVoicesRequested = false; // as the first silent sub-block leaves it

    // With MPE off the bend is the stored range.
    rig.callOk ("sampler_setPitchBendRange", "[12]");
    EXPECT_TRUE (sampler.isLegacyModeEnabled());
    EXPECT_EQ (sampler.getLegacyModePitchbendRange(), 12);
    EXPECT_TRUE (sampler.stopVoicesRequested);

    sampler.stopVoicesRequested = false;
    rig.callOk ("sampler_setMPEMode", "[true]");
    EXPECT_FALSE (sampler.isLegacyModeEnabled());
    EXPECT_TRUE (sampler.stopVoicesRequested);

    // The same again: the instrument is left alone, the key is written and saved again.
    sampler.stopVoicesRequested = false;
    // With the key gone from the file, its return can only come from the repeated call. This tells
    // writing the key apart from reconfiguring the sampler, which must not happen.
    rig.config().removeValue ("mpeEnabled");
    rig.config().save();
    rig.callOk ("sampler_setMPEMode", "[true]");
    EXPECT_FALSE (sampler.stopVoicesRequested);
    EXPECT_TRUE (SamplerRig::savedConfig()->getBoolValue ("mpeEnabled", false));
}

TEST_F (Settings, StreamingSizesChangeOnlyWhenTheyDiffer)
{
    auto& sampler = rig.sampler();
    sampler.stopVoicesRequested = false;

    // 10000 is the size the engine starts with, so this call changes nothing.
    rig.callOk ("sampler_setPreloadSize", "[10000]");
    EXPECT_FALSE (sampler.reloadSoundsRequested) << "the same size reloads nothing";
    // Text that is no number falls back to 20000, which differs from the current 10000 and so asks
    // for a reload.
    rig.callOk ("sampler_setPreloadSize", "[\"abc\"]");
    EXPECT_EQ (rig.callOk ("sampler_getPreloadSize").castToInt64 (0), 20000);
    EXPECT_TRUE (sampler.reloadSoundsRequested);

    // The first call repeats the starting size; the second is the real change.
    rig.callOk ("sampler_setStreamJobSize", "[8192]");
    rig.callOk ("sampler_setStreamJobSize", "[4096]");
    EXPECT_EQ (rig.callOk ("sampler_getStreamJobSize").castToInt64 (0), 4096);
    // Equal totals show that each player got the new size. The lower bound on players keeps the
    // comparison from passing on an empty or short walk.
    int players = 0, at4096 = 0;
    sampler.forEachPlayer (
        [&] (sampler2::SoundPointPlayer& player)
        {
            ++players;
            at4096 += player.getStreamer().getStreamJobSize() == 4096 ? 1 : 0;
        });
    EXPECT_GT (players, 128);
    EXPECT_EQ (at4096, players);
    EXPECT_FALSE (sampler.stopVoicesRequested) << "no note stops for a new stream job size";

    // Both modes are read back just as they were given.
    rig.callOk ("sampler_setInterpolationQuality", "[5]");
    EXPECT_EQ (rig.callOk ("sampler_getInterpolationQuality").castToInt64 (0), 5);
    rig.callOk ("sampler_setPortamentoMode", "[3]");
    EXPECT_EQ (rig.callOk ("sampler_getPortamentoMode").castToInt64 (0), 3);
}
