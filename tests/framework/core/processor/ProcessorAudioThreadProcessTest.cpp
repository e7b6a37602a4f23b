// Counts allocations per thread, to show what the processor's audio path allocates and where
// replaced presets are freed. A program of its own, since it replaces global operator new.
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using testing_support::AllocationCounts;
using testing_support::countAllocations;
using testing_support::TestPlayHead;
using testing_support::TestProcessor;

// Counts notifications of all three kinds, as proof that the measured blocks really passed through
// the timing code.
struct TimingListener : palvex::Processor::BPMListener
{
    void OnBPMChanged (double) override { ++calls; }
    void OnSampleRateChanged (double) override { ++calls; }
    void OnPlayingChanged (bool) override { ++calls; }
    int calls = 0;
};

// Builds a preset from the processor's current state with its own tone and two matrix entries, so
// that a copy of it owns heap memory. Keeping the name the same length in all presets keeps their
// allocation counts comparable.
Preset presetOf (palvex::Processor& processor, float tone, const std::string& name)
{
    auto preset = processor.createPreset (name, false);
    for (auto& state : preset.paramStates)
        if (state.uid == "tone")
            state.value = tone;
    preset.modMatrix.entries = {{"lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true},
                                {"lfo2", "param-outputGain", 0.25f, 1.0f, 2.0f, false}};
    return preset;
}

AllocationCounts runBlockOnItsOwnThread (palvex::Processor& processor)
{
    AllocationCounts counts;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            // Counting takes place inside the thread because the counts are kept per thread. The
            // buffer is made beforehand, so its allocation is left out, and join() makes the
            // result readable by the caller.
            counts = countAllocations ([&] { processor.processBlock (buffer, midi); });
        });
    audio.join();
    return counts;
}
} // namespace

TEST (ProcessorAudioThread, BlocksAllocateNothingOnceTheProcessorIsPrepared)
{
    testing_support::TempHome home;
    TestProcessor processor (testing_support::embeddedDeclarations());
    TestPlayHead playHead;
    TimingListener timing;
    processor.setPlayHead (&playHead);
    processor.bpmListeners.add (&timing);
    processor.setLatencySamples (64);
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    // Preparation may allocate, so it finishes before the first counted block.
    processor.prepareToPlay (44100.0, 256);

    // What a product's hook does: read every parameter's smoothed value.
    float sum = 0.0f;
    processor.onProcess = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        for (auto* parameter : processor.getAllParameters())
            sum += parameter->getSmoothedValue (0);
        // Writing the sum into the buffer keeps the smoothed reads part of the block's visible
        // result.
        buffer.setSample (0, 0, sum);
    };

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto& bypass = *processor.getParameter ("bypass");
    AllocationCounts total;
    for (int block = 0; block < 200; ++block)
    {
        // True for blocks 25, 75, 125 and 175, so bypass is switched four times and its ramps run
        // inside counted blocks.
        if (block % 50 == 25)
        {
            // Bypass moves as the host's automation would, outside the counted blocks.
            bypass.setValueAndNotifyHost (bypass.getValue() > 0.5f ? 0.0f : 1.0f);
            testing_support::pumpMessagesFor (50);
        }
        // The tempo climbs by 1 every ten blocks, from 100 to 119, and the transport flips every
        // thirty, so the notification paths are measured as well.
        playHead.setTempo (100.0 + (block / 10), (block / 30) % 2 == 1);

        const auto counts = countAllocations ([&] { processor.processBlock (buffer, midi); });
        total.allocations += counts.allocations;
        total.frees += counts.frees;
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.frees, 0);
    // The tempo can change at most 20 times, from the default 120 to 100 and then up to 119. A
    // count above 20 therefore needs transport or sample rate notifications too.
    EXPECT_GT (timing.calls, 20);
    EXPECT_NE (sum, 0.0f);
    processor.bpmListeners.remove (&timing);
}

TEST (ProcessorAudioThread, ReplacedPendingPresetsAreFreedOnTheQueuingThread)
{
    testing_support::TempHome home;
    const auto declarations = testing_support::embeddedDeclarations();
    const auto prepared = [] (TestProcessor& p)
    {
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        // Clears out what setting up left in the matrix, so that it does not appear in the counts
        // taken later.
        p.getModMatrix().collectGarbage();
    };

    TestProcessor once (declarations);
    prepared (once);
    // Equals the last preset queued on the other processor, tone 3 and name "A", so the audio
    // thread should do identical work in both cases.
    const auto single = presetOf (once, 3.0f, "A");
    once.queuePreset (single, true);
    const auto takingOne = runBlockOnItsOwnThread (once);

    TestProcessor thrice (declarations);
    prepared (thrice);
    // The presets are built before counting starts; the counts then cover queuing alone.
    const std::vector<Preset> presets{presetOf (thrice, 1.0f, "A"), presetOf (thrice, 2.0f, "A"),
                                      presetOf (thrice, 3.0f, "A")};
    std::vector<AllocationCounts> queued;
    for (const auto& preset : presets)
        queued.push_back (countAllocations ([&] { thrice.queuePreset (preset, true); }));
    const auto takingLast = runBlockOnItsOwnThread (thrice);

    // What the first queuing left allocated is the pending copy; each later queuing frees
    // all of the copy it replaces.
    const long pendingCopy = queued[0].allocations - queued[0].frees;
    EXPECT_GT (pendingCopy, 0);
    EXPECT_EQ (queued[1].frees, queued[0].frees + pendingCopy);
    EXPECT_EQ (queued[2].frees, queued[0].frees + pendingCopy);

    // The audio thread frees only the preset it took, just as with a single queued preset.
    EXPECT_EQ (takingLast.frees, takingOne.frees);
    EXPECT_EQ (takingLast.allocations, takingOne.allocations);
    // The last of the three queued presets wins; a value of 1 or 2 would mean that a replaced one
    // was applied.
    EXPECT_EQ (thrice.getParameter ("tone")->getUserValue(), 3.0f);
    EXPECT_EQ (once.getParameter ("tone")->getUserValue(), 3.0f);
}
