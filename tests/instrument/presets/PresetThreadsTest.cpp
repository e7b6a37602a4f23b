// Which thread does a preset's work, whichever road it came by; and passes over the samples
// folder, preset loads and blocks all at once (run under ThreadSanitizer too).
#include "tests/instrument/presets/PresetRig.h"

#include <set>

namespace presets_test
{
namespace
{
/** Notes the thread of every load of a preset's framework part. */
struct ThreadWatcher : palvex::Processor::PresetListener
{
    // The lock is needed because the callback runs on whichever thread loads the preset, and
    // finding that thread out is the point of the watcher.
    void OnPresetChange (Preset&) override
    {
        const std::scoped_lock lock (mutex);
        threads.push_back (std::this_thread::get_id());
    }

    // Hands back a copy made under the lock, so a test can walk it while further loads still
    // append.
    std::vector<std::thread::id> taken()
    {
        const std::scoped_lock lock (mutex);
        return threads;
    }

    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

struct Threads : PresetFixture
{
    juce::File first, keys;
    ThreadWatcher watcher;

    void SetUp() override
    {
        first = addMapping ("a-first", "First", 440.0);
        keys = addMapping ("keys", "Keys", middleC);
    }

    // The listener is held by address, so it is taken off while both it and the processor still
    // exist; the base then destroys the processor. The pointer is null if a test ended before
    // build().
    void TearDown() override
    {
        if (processor != nullptr)
            processor->presetListeners.remove (&watcher);
        PresetFixture::TearDown();
    }

    // Gets the parameter states by setting the gain on the live processor, taking a snapshot and
    // putting the old gain back. Only a later load of the preset can then bring the gain to this
    // value, which is what the tests wait for.
    Preset presetOn (const juce::File& file, float gain)
    {
        auto preset = presetWithData (R"({"mappingName": "piano", "mappingPath": )" +
                                      quoted (file) + R"(, "tuningMode": 0})");
        preset.name = "on " + file.getFileName().toStdString();
        const auto before = userValue ("outputGain");
        setUserValue ("outputGain", gain);
        preset.paramStates = processor->createPreset ("x", false).paramStates;
        setUserValue ("outputGain", before);
        return preset;
    }
};

TEST_F (Threads, QueuedAndWaitingPresetsAreAppliedOnTheMessageThread)
{
    // Many mappings make the first pass long enough that the default preset waits for it.
    for (int i = 0; i < 60; ++i)
        addMapping ("more-" + std::to_string (i), "More", 500.0 + i);
    build();
    auto& config = *processor->getResources().getConfigFile();
    config.setValue ("defaultPresetState",
                     juce::String (choc::json::toString (presetOn (keys, -3.0f).getState())));
    // Stored before the second build(), which destroys this processor and makes the one that is to
    // start with the preset.
    config.saveIfNeeded();
    build();
    processor->presetListeners.add (&watcher);
    startAudio();
    // Without the default preset "First" would play, as awaitStarted expects elsewhere, so "Keys"
    // shows the preset's mapping was taken.
    ASSERT_TRUE (awaitActive ("Keys"));
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return userValue ("outputGain") == -3.0f; }));

    processor->queuePreset (presetOn (first, -9.0f), true);
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return userValue ("outputGain") == -9.0f; }));
    ASSERT_TRUE (awaitActive ("First"));

    const auto threads = watcher.taken();
    // One load for the default preset and one for the queued one.
    ASSERT_GE (threads.size(), 2u);
    for (const auto& thread : threads)
        EXPECT_EQ (thread, std::this_thread::get_id());
}

TEST_F (Threads, PassesPresetLoadsAndBlocksRunTogether)
{
    build();
    processor->presetListeners.add (&watcher);
    startAudio();
    ASSERT_TRUE (awaitStarted ("First"));

    std::atomic<bool> running{true};
    std::thread passes (
        [&]
        {
            while (running)
            {
                processor->getMappingFileManager().loadMappingsIntoCache();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    const auto steep = steepCurve();
    // Mixes both roads: i = 24 queues "Keys" at -5 dB and sets the steep curve, while i = 7 loads
    // "First" at -3 dB directly and leaves the curve alone.
    for (int i = 0; i < 40; ++i)
    {
        auto preset = presetOn (i % 2 == 0 ? keys : first, -1.0f - (float)(i % 5));
        if (i % 3 == 0)
            processor->queuePreset (preset, true);
        else
            presets().loadPreset (preset);
        if (i % 4 == 0)
            sampler().setVelocityCurve (i % 8 == 0 ? steep : SegmentCurve());
        (void)processor->createPreset ("probe", false);
        auto probe = presetWithData (R"({"mappingName": "piano"})");
        (void)processor->isPresetAvailable (probe);
        testing_support::pumpMessagesFor (30);
    }
    running = false;
    // Joined before the next ASSERT, which returns on failure: destroying a thread still joinable
    // would end the whole program.
    passes.join();

    // A queued preset is a request of the block that takes it: the last one is taken first.
    ASSERT_TRUE (audio->awaitBlocks (8));
    testing_support::pumpMessagesFor (3 * PresetManager::timerIntervalMs);
    // The loop's gains run from -1 to -5, so -12 can only come from this preset.
    auto last = presetOn (keys, -12.0f);
    presets().loadPreset (last);

    EXPECT_TRUE (awaitActive ("Keys"));
    EXPECT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return userValue ("outputGain") == -12.0f; }));
    for (const auto& thread : watcher.taken())
        EXPECT_EQ (thread, std::this_thread::get_id());
}
} // namespace
} // namespace presets_test
