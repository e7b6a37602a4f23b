// The default preset of the configuration at start-up, a restored host state after it, and
// presets that follow each other quickly: the newest request is what ends up in force.
#include "tests/instrument/presets/PresetRig.h"

namespace presets_test
{
namespace
{
// The three mappings differ in name and the tests give their presets different gains, so
// activeName() and outputGain together show which request took effect. Where no preset applies,
// the tests expect First to start.
struct StartUp : PresetFixture
{
    juce::File first, keys, third;

    void SetUp() override
    {
        first = addMapping ("a-first", "First", 440.0);
        keys = addMapping ("keys", "Keys", middleC);
        third = addMapping ("third", "Third", 330.0);
    }

    /** The JSON of a user preset with outputGain at gain whose mapping is file. */
    std::string presetJson (float gain, const juce::File& file)
    {
        auto preset = presetOn (gain, file);
        return choc::json::toString (preset.getState());
    }

    // The gain gets into the preset by way of the live processor: the user value is set,
    // createPreset captures it, and the old value is put back. The captured data is then replaced,
    // so the mapping comes from the file argument and not from what is playing.
    Preset presetOn (float gain, const juce::File& file, bool dawState = false)
    {
        // Tests may ask for a preset before they have built a processor, and createPreset needs
        // one.
        if (processor == nullptr)
            build();
        const auto before = userValue ("outputGain");
        setUserValue ("outputGain", gain);
        auto preset = processor->createPreset ("made", dawState);
        // Without this the processor would already be at the preset's gain, and a later check of
        // outputGain would pass even if the preset was not applied.
        setUserValue ("outputGain", before);
        preset.data =
            choc::json::parse (R"({"mappingName": "piano", "mappingPath": )" + quoted (file) + "}");
        return preset;
    }

    juce::PropertiesFile& config() { return *processor->getResources().getConfigFile(); }

    /** A new processor with the configuration as set; the blocks start with it. */
    void restart()
    {
        // setValue changes the PropertiesFile in memory. It is saved here because build() replaces
        // the processor through which config() reaches it.
        config().saveIfNeeded();
        build();
        startAudio();
    }

    /** Pumps for long enough that every waiting load has had its turn. */
    void settle()
    {
        // A failed ASSERT leaves only this helper, so the calling test carries on with its own
        // checks.
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [&] { return processor->getMappingFileManager().firstScanDone.load(); }));
        testing_support::pumpMessagesFor (1200);
    }
};

TEST_F (StartUp, DefaultPresetFileBeatsDefaultPresetState)
{
    const auto file = home.getHome().getChildFile ("default.pvpreset");
    file.replaceWithText (presetJson (-3.0f, keys));
    // Both defaults are set and disagree in mapping and gain: Keys at -3 from the file, Third at
    // -9 from the state.
    config().setValue ("defaultPresetPath", file.getFullPathName());
    config().setValue ("defaultPresetState", juce::String (presetJson (-9.0f, third)));
    restart();

    ASSERT_TRUE (awaitActive ("Keys"));
    EXPECT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return userValue ("outputGain") == -3.0f; }));
    ASSERT_TRUE (processor->getLastLoadedPreset().has_value());
    EXPECT_EQ (processor->getLastLoadedPreset()->file, file);
    // A late load of the state's preset would replace Keys only after the first check, hence the
    // second look.
    settle();
    EXPECT_EQ (activeName(), "Keys");
}

TEST_F (StartUp, MissingOrEmptyDefaultPresetFileLetsTheStateBeUsed)
{
    const auto empty = home.getHome().getChildFile ("empty.pvpreset");
    empty.replaceWithText ({});
    for (const auto& path : {home.getHome().getChildFile ("missing.pvpreset"), empty})
    {
        // config() goes through the processor, so one has to exist before the settings are
        // changed.
        build();
        config().setValue ("defaultPresetPath", path.getFullPathName());
        config().setValue ("defaultPresetState", juce::String (presetJson (-9.0f, third)));
        restart();
        EXPECT_TRUE (awaitActive ("Third")) << path.getFullPathName();
        EXPECT_TRUE (
            testing_support::pumpMessagesUntil ([&] { return userValue ("outputGain") == -9.0f; }));
    }
}

TEST_F (StartUp, UnreadableDefaultPresetIsReportedAndStartUpGoesOn)
{
    const auto broken = home.getHome().getChildFile ("broken.pvpreset");
    broken.replaceWithText ("{ not json");
    // The first two are broken JSON, once as a file and once as a state. The last two parse as
    // JSON but hold content that cannot be applied.
    const struct
    {
        juce::String path, state;
    } defaults[] = {
        {broken.getFullPathName(), {}},
        {{}, "[1, 2"},
        {{},
         juce::String (R"({"name": "x", "data": {"mappingName": "piano", "velocityCurve": 3}})")},
        {{},
         juce::String (R"({"name": "x", "data": {"fileTuning": {"scalaData": "! x\nbad\n"}}})")},
    };
    for (const auto& preset : defaults)
    {
        build();
        config().setValue ("defaultPresetPath", preset.path);
        config().setValue ("defaultPresetState", preset.state);
        config().saveIfNeeded();
        // The previous processor goes before the capture starts, so the captured text comes from
        // building the new one.
        stopAudio();
        processor.reset();
        ::testing::internal::CaptureStderr();
        build();
        const auto told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE (told.find ("default preset"), std::string::npos) << told;
        startAudio();
        // A rejected preset leaves nothing behind: the usual first mapping starts and the gain
        // stays at 0.
        EXPECT_TRUE (awaitStarted ("First"));
        EXPECT_EQ (userValue ("outputGain"), 0.0f);
    }
}

TEST_F (StartUp, RestoredHostStateBeatsTheDefaultPreset)
{
    // The host's state: Third playing at -9 dB.
    build();
    startAudio();
    ASSERT_TRUE (awaitStarted ("First"));
    loadMappingFile (third);
    ASSERT_TRUE (awaitActive ("Third"));
    setUserValue ("outputGain", -9.0f);
    juce::MemoryBlock hostState;
    processor->getStateInformation (hostState);
    // Back to 0 once the state is captured, so that -9 at the end can only come from the host
    // state; the default preset would give -3.
    setUserValue ("outputGain", 0.0f);

    config().setValue ("defaultPresetState", juce::String (presetJson (-3.0f, keys)));
    stopAudio();
    restart();
    // As the standalone does: the state right after the processor is built.
    processor->setStateInformation (hostState.getData(), (int)hostState.getSize());
    settle();

    EXPECT_EQ (activeName(), "Third");
    EXPECT_EQ (userValue ("outputGain"), -9.0f);
}

TEST_F (StartUp, TwoPresetsInQuickSuccessionEndWithTheSecond)
{
    build();
    startAudio();
    ASSERT_TRUE (awaitStarted ("First"));

    // Both presets are made before either is loaded, since presetOn changes outputGain for a
    // moment.
    auto toKeys = presetOn (-3.0f, keys);
    auto toThird = presetOn (-9.0f, third);
    presets().loadPreset (toKeys);
    presets().loadPreset (toThird);
    settle();
    EXPECT_EQ (activeName(), "Third");
    EXPECT_EQ (userValue ("outputGain"), -9.0f);

    // A preset for the mapping that plays, right after one that waits for another.
    auto toFirst = presetOn (-6.0f, first);
    loadMappingFile (first);
    ASSERT_TRUE (awaitActive ("First"));
    presets().loadPreset (toKeys);
    presets().loadPreset (toFirst);
    // Checked without pumping messages: the mapping already plays, so the gain is in force when
    // loadPreset returns.
    EXPECT_EQ (userValue ("outputGain"), -6.0f);
    // If the waiting load for Keys were still carried out, it would show here as Keys at -3.
    settle();
    EXPECT_EQ (activeName(), "First");
    EXPECT_EQ (userValue ("outputGain"), -6.0f);
}
} // namespace
} // namespace presets_test
