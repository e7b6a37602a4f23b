// The audio thread's share of presets allocates nothing: installing a preset's curve, tuning
// and mode, taking a queued preset, and the mapping a waiting preset is applied on; a job
// waits while the jobs it would replace are not freed yet.
#include "tests/instrument/presets/PresetRig.h"

#include "tests/support/allocation/AllocationCounter.h"

namespace presets_test
{
namespace
{
using testing_support::AllocationCounts;

struct AudioThreadShare : PresetFixture
{
    juce::File first, keys;
    juce::AudioBuffer<float> buffer{2, 64};
    juce::MidiBuffer midi;

    void SetUp() override
    {
        first = addMapping ("a-first", "First", 440.0);
        keys = addMapping ("keys", "Keys", middleC);
        build();
        startAudio();
        ASSERT_TRUE (awaitStarted ("First"));
        stopAudio();
        midi.ensureSize (1024);
        runBlocks (200); // warm-up
    }

    void runBlocks (int n)
    {
        for (int i = 0; i < n; ++i)
            processor->processBlock (buffer, midi);
    }

    AllocationCounts countBlocks (int n)
    {
        return testing_support::countAllocationsOnNewThread ([&] { runBlocks (n); });
    }

    /** Counts the blocks of a thread of its own that runs until done() holds, the message
        loop running meanwhile. */
    AllocationCounts countBlocksUntil (const std::function<bool()>& done)
    {
        std::atomic<bool> running{true};
        AllocationCounts counts;
        std::thread audioThread (
            [&]
            {
                testing_support::ScopedAllocationCounter counter;
                while (running)
                {
                    processor->processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                }
                counts = counter.counts();
            });
        const auto finished = testing_support::pumpMessagesUntil (done, 10000);
        running = false;
        audioThread.join();
        EXPECT_TRUE (finished);
        return counts;
    }

    Preset fullPreset (const juce::File& file)
    {
        auto preset = processor->createPreset ("full", false);
        preset.data = choc::json::parse (
            R"({"mappingName": "piano", "mappingPath": )" + quoted (file) +
            R"(, "velocityCurve": )" + choc::json::toString (steepCurve().getState()) +
            R"(, "fileTuning": )" +
            choc::json::toString (sampler2::SerializableTuning ("n", nineteenTone).getState()) +
            R"(, "tuningMode": 2})");
        return preset;
    }
};

TEST_F (AudioThreadShare, InstallingAPresetsJobAllocatesAndFreesNothing)
{
    auto preset = fullPreset (first);
    presets().loadPreset (preset); // the mapping plays: applied at once, the job waits

    const auto counts = countBlocks (1);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (engineCurve(), steepCurve());
    EXPECT_EQ (sampler().tuningManager.getMode(), sampler2::tuningModes::scala);
    testing_support::pumpMessagesFor (3 * PresetManager::timerIntervalMs);
    EXPECT_EQ (sampler().tuningManager.getCurrentTuning().scalaData, nineteenTone);

    const auto steady = countBlocks (100);
    EXPECT_EQ (steady.allocations, 0);
    EXPECT_EQ (steady.frees, 0);
}

TEST_F (AudioThreadShare, TakingAQueuedPresetAllocatesNothing)
{
    processor->queuePreset (fullPreset (first), true);
    const auto counts = countBlocks (1);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);

    // It is loaded on the message thread, and its job installed by a later block.
    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            runBlocks (1);
            return engineCurve() == steepCurve();
        }));
}

TEST_F (AudioThreadShare, AWaitingPresetsMappingAndJobAllocateNothing)
{
    auto preset = fullPreset (keys);
    presets().loadPreset (preset);
    const auto counts =
        countBlocksUntil ([&] { return activeName() == "Keys" && engineCurve() == steepCurve(); });
    EXPECT_EQ (counts.allocations, 0);
}

TEST_F (AudioThreadShare, AJobWaitsWhileTheJobsItReplacedAreNotFreedYet)
{
    // Without the message loop nothing frees the jobs the blocks hand back: after as many as
    // there are slots for them, the next job waits for the timer.
    for (int mode = 0; mode <= 8; ++mode)
    {
        auto preset = processor->createPreset ("mode", false);
        preset.data = choc::json::parse (R"({"mappingPath": )" + quoted (first) +
                                         R"(, "tuningMode": )" + std::to_string (mode) + "}");
        presets().loadPreset (preset);
        const auto counts = countBlocks (1);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
    }
    EXPECT_EQ (sampler().tuningManager.getMode(), 7);

    testing_support::pumpMessagesFor (3 * PresetManager::timerIntervalMs);
    runBlocks (1);
    EXPECT_EQ (sampler().tuningManager.getMode(), 8);
}
} // namespace
} // namespace presets_test
