// A preset saved from the page carries the instrument part out, and a fresh processor that
// loads it finds the mapping by name and applies the rest only once that mapping plays.
#include "tests/instrument/presets/PresetRig.h"

#include "framework/core/FileBackedPreset.h"

#include <gmock/gmock.h>

namespace presets_test
{
namespace
{
/** Notes, at each load of a preset's framework part, which mapping the engine played. */
struct LoadWatcher : palvex::Processor::PresetListener
{
    explicit LoadWatcher (sampler2::Sampler& s) : sampler (s) {}

    void OnPresetChange (Preset& preset) override
    {
        names.push_back (preset.name);
        const auto state = sampler.mappingManager.getCurrentState();
        playing.push_back (state.layers.empty() ? std::string()
                                                : std::string (*state.layers[0].name));
        onThread.push_back (std::this_thread::get_id());
    }

    sampler2::Sampler& sampler;
    std::vector<std::string> names;
    std::vector<std::string> playing;
    std::vector<std::thread::id> onThread;
};

std::vector<std::string> memberNames (const choc::value::ValueView& object)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < object.size(); ++i)
        names.emplace_back (object.getObjectMemberAt (i).name);
    return names;
}

struct RoundTrip : PresetFixture
{
    juce::File first, keys, scale;

    void SetUp() override
    {
        first = addMapping ("a-first", "First", 440.0);
        keys = addMapping ("keys", "Keys", middleC);
        scale = home.getHome().getChildFile ("19.scl");
        scale.replaceWithText (nineteenTone, false, false, "\n");
    }

    /** A new processor playing "Keys" with its curve, tuning, parameters and configured voice
        count changed, as the page changes them. */
    void playKeysWithEverythingChanged()
    {
        build();
        startAudio();
        ASSERT_TRUE (awaitStarted ("First"));
        loadMappingFile (keys);
        ASSERT_TRUE (awaitActive ("Keys"));
        sampler().setVelocityCurve (steepCurve());
        sampler().tuningManager.loadTuningFile (scale);
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [&] { return sampler().tuningManager.getMode() == sampler2::tuningModes::scala; }));
        setUserValue ("outputGain", -6.0f);
        setUserValue ("outputWidth", 0.5f);
        processor->getResources().getConfigFile()->setValue ("maxVoices", 20);
    }
};

TEST_F (RoundTrip, SavedPresetHoldsTheFiveKeysAndComesBackThroughABlock)
{
    ASSERT_NO_FATAL_FAILURE (playKeysWithEverythingChanged());
    stopAudio();
    takeEvents ("window.ui.reloadPresets");

    callOk ("sampler_savePreset", R"(["Bright", "for the hall", "Keys", false])");

    EXPECT_EQ (takeEvents ("window.ui.reloadPresets").size(), 1u);
    const auto file =
        processor->getResources().getPresetsFolder().getChildFile ("Keys/Bright.pvpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto saved = FileBackedPreset::createFromFile (file, nullptr);
    ASSERT_TRUE (saved.has_value());
    const auto data = saved->preset.data.getView();
    EXPECT_THAT (memberNames (data),
                 ::testing::ElementsAre ("mappingName", "mappingPath", "velocityCurve",
                                         "fileTuning", "tuningMode"));
    EXPECT_EQ (data["mappingName"].castToType<std::string> ({}), pianoName);
    EXPECT_EQ (data["mappingPath"].castToType<std::string> ({}),
               keys.getFullPathName().toStdString());
    EXPECT_EQ (SegmentCurve::fromState (data["velocityCurve"]), steepCurve());
    EXPECT_EQ (data["fileTuning"]["scalaData"].castToType<std::string> ({}), nineteenTone);
    EXPECT_EQ (data["tuningMode"].castToType<int> (-1), 2);
    EXPECT_EQ (saved->preset.description, "for the hall");
    for (const auto& state : saved->preset.paramStates)
        EXPECT_NE (state.uid, "maxVoices");

    // Queued, so nothing of it applies until a block takes it.
    ASSERT_TRUE (processor->getLastLoadedPreset().has_value());
    EXPECT_EQ (processor->getLastLoadedPreset()->file, file);
    testing_support::pumpMessagesFor (300);
    EXPECT_EQ (userValue ("maxVoices"), 64.0f);

    startAudio();
    EXPECT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return userValue ("maxVoices") == 20.0f; }));
}

TEST_F (RoundTrip, FreshProcessorAppliesThePresetOnceItsMappingIsCurrent)
{
    ASSERT_NO_FATAL_FAILURE (playKeysWithEverythingChanged());
    callOk ("sampler_savePreset", R"(["Bright", "", "Keys", false])");
    const auto file =
        processor->getResources().getPresetsFolder().getChildFile ("Keys/Bright.pvpreset");
    ASSERT_TRUE (audio->awaitBlocks (4));

    // The next start plays the first mapping again, with the curve the page last stored put
    // back to the default so that only the preset can bring it.
    stopAudio();
    processor.reset();
    build();
    startAudio();
    ASSERT_TRUE (awaitStarted ("First"));
    sampler().setVelocityCurve (SegmentCurve());
    sampler().tuningManager.resetTuning();
    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return sampler().tuningManager.getCurrentTuning().scalaData.empty(); }));
    EXPECT_EQ (playedFrequency (60), middleC);
    ASSERT_EQ (userValue ("outputGain"), 0.0f);

    LoadWatcher watcher (sampler());
    processor->presetListeners.add (&watcher);
    auto preset = FileBackedPreset::createFromFile (file, processor.get());
    ASSERT_TRUE (preset.has_value());
    EXPECT_TRUE (preset->preset.available) << preset->preset.errorString;
    processor->queuePreset (*preset, false);

    // Waiting for its mapping: nothing of it yet.
    EXPECT_EQ (userValue ("outputGain"), 0.0f);
    EXPECT_TRUE (watcher.names.empty());

    ASSERT_TRUE (awaitActive ("Keys"));
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! watcher.names.empty(); }));
    processor->presetListeners.remove (&watcher);
    EXPECT_EQ (watcher.playing.front(), "Keys");
    EXPECT_EQ (currentFile(), keys);

    EXPECT_EQ (userValue ("outputGain"), -6.0f);
    EXPECT_EQ (userValue ("outputWidth"), 0.5f);
    EXPECT_EQ (userValue ("maxVoices"), 20.0f);
    EXPECT_TRUE (awaitCurve (steepCurve()));
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return sampler().tuningManager.getMode() == sampler2::tuningModes::scala; }));
    EXPECT_EQ (sampler().tuningManager.getCurrentTuning().scalaData, nineteenTone);
    EXPECT_EQ (sampler().tuningManager.getCurrentTuning().tuning.getScale().name, "19");

    // As the page reads them.
    EXPECT_EQ (SegmentCurve::fromState (callOk ("sampler_getVelocityCurve")), steepCurve());
    EXPECT_EQ (callOk ("sampler_getTuning")["scale"]["name"].castToType<std::string> ({}), "19");
    EXPECT_EQ (callOk ("sampler_getTuningMode").castToType<int> (-1), 2);
    EXPECT_EQ (callOk ("juce_getUserValue", R"(["outputGain"])").castToType<float> (0.0f), -6.0f);
    // The new voice count stops every voice first, dropping notes until it has.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return sampler().maxVoices == 20; }));
    ASSERT_TRUE (audio->awaitBlocks (20));
    EXPECT_EQ (playedFrequency (61), nineteenToned (61));
}
} // namespace
} // namespace presets_test
