// The message thread's preset, state and parameter traffic while an audio thread runs blocks
// the way a host does. Meant for the ThreadSanitizer build; elsewhere it checks that nothing
// breaks and that the last word reaches the audio side.
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using testing_support::TestPlayHead;
using testing_support::TestProcessor;

} // namespace

TEST (ProcessorThreads, PresetsStatesAndConfigSwitchesWhileBlocksRun)
{
    // Declared before the processor, so it is set up first and outlives it.
    testing_support::TempHome home;
    TestProcessor processor (testing_support::configDeclarations);
    auto& time = *processor.getParameter ("time");
    time.addListener (&processor); // as a product listens to its parameters
    TestPlayHead playHead;
    playHead.setTempo (133.0, true);
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (48000.0, 128);
    processor.prepareToPlay (48000.0, 128);

    std::atomic<float> heard{0.0f};
    // Assigned before the audio thread starts, so the assignment cannot race with a block. Reading
    // the smoothed values and the modulation of tone makes the blocks touch data that the preset
    // and state calls below change.
    processor.onProcess = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        for (auto* parameter : processor.getAllParameters())
            heard.store (parameter->getSmoothedValue (0) +
                         processor.getModMatrix().getTargetModulation ("param-tone"));
        buffer.setSample (0, 0, heard.load());
    };

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                {
                    // Held for one block and released before the yield, so message thread code
                    // that wants the callback lock can get in between blocks.
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }
                blocks.fetch_add (1);
                std::this_thread::yield();
            }
        });

    juce::MemoryBlock state;
    for (int i = 0; i < 200; ++i)
    {
        auto preset = processor.createPreset ("Step " + juce::String (i), false);
        for (auto& entry : preset.paramStates)
        {
            if (entry.uid == "tone")
                entry.value = (float)(i % 12);
            if (entry.uid == "time")
            {
                entry.config = i % 2 == 0 ? "beats" : "seconds";
                entry.value = 0.5f;
            }
        }
        // The source cycles through lfo0, lfo1 and lfo2, so each queued matrix differs from the
        // one before.
        preset.modMatrix.entries = {
            {"lfo" + std::to_string (i % 3), "param-tone", 0.5f, 1.0f, 2.0f, false}};
        processor.queuePreset (preset, true);

        // The first save is at i = 0 and the first restore at i = 5, so state is filled before it
        // is read.
        if (i % 10 == 0)
            processor.getStateInformation (state);
        if (i % 10 == 5)
            processor.setStateInformation (state.getData(), (int)state.getSize());
        if (i % 7 == 0)
            time.setConfig (i % 2); // the host is told here, and the dry delay re-prepared
        if (i % 13 == 0)
            processor.setDefaultBPM (100.0 + i);
        if (i % 20 == 0)
            testing_support::pumpMessagesFor (5);
    }

    // The loop only gives tone values from 0 to 11, so -7 can come from this preset alone.
    auto last = processor.createPreset ("Last", false);
    for (auto& entry : last.paramStates)
        if (entry.uid == "tone")
            entry.value = -7.0f;
    processor.queuePreset (last, true);
    // Read after queueing. The block running now may have begun before that, so its count proves
    // nothing; from 10, the wait ends at 13, which includes blocks begun after the preset was
    // queued.
    const int blocksBefore = blocks.load();
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return blocks.load() > blocksBefore + 2; }));

    stop.store (true);
    audio.join();
    time.removeListener (&processor);

    EXPECT_EQ (processor.getParameter ("tone")->getUserValue(), -7.0f);
    EXPECT_GE (processor.getCpuLoad(), 0.0f);
    EXPECT_LE (processor.getCpuLoad(), 1.0f);
    // With the audio thread joined, no further block can swap a snapshot out; pumping lets the
    // message thread free those left.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return processor.getModMatrix().getNumSnapshotsAwaitingFree() == 0; }));
}
