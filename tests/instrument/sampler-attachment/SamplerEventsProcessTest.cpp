// The page events that start on the audio thread (a published mapping job, an installed
// tuning) must not allocate there: this program counts the allocations of the thread that
// renders the blocks while they happen. A program of its own, since it replaces global
// operator new.
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace sampler_attachment_test;
using testing_support::AllocationCounts;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;
using testing_support::ScopedAllocationCounter;

namespace
{
// The render thread and the test thread speak through the atomics: warm tells that the first
// blocks are done, counting starts the count, stop ends the loop. counts is no atomic; the render
// thread writes it once after its loop, so read it only after the join.
struct AudioThreadEvents : InstrumentFixture
{
    std::atomic<bool> counting{false}, stop{false}, warm{false};
    std::atomic<int> blocks{0};
    AllocationCounts counts;

    /** Renders blocks with buffers made beforehand, counting allocations while asked. */
    void renderUntilStopped()
    {
        juce::AudioBuffer<float> buffer (2, SamplerRig::blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        // These blocks run uncounted, so what the processor may allocate on its first calls stays
        // out of the result.
        for (int i = 0; i < 100; ++i)
            rig.processor->processBlock (buffer, midi);
        warm = true;

        // The counter is made on this thread, at most once and in the middle of the loop, which is
        // why it is an optional.
        std::optional<ScopedAllocationCounter> counter;
        while (! stop)
        {
            if (counting && ! counter)
                counter.emplace();
            rig.processor->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        if (counter)
            counts = counter->counts();
    }
};
} // namespace

TEST_F (AudioThreadEvents, APublishedJobAndAnInstalledTuningAllocateNothingOnTheAudioThread)
{
    const auto tone = sine ("tone", 261.63);
    const auto first = json (stateOf ({sinePoint (tone, 60, 1)}, "first"));
    const auto second = json (stateOf ({sinePoint (tone, 62, 1)}, "second"));
    // Five equal steps of 1200 / 5 = 240 cents, the last one written as the ratio 2/1.
    juce::String scale ("! s.scl\nfive\n 5\n!\n 240.0\n 480.0\n 720.0\n 960.0\n 2/1\n");
    const auto scaleFile = files.getChildFile ("five.scl");
    ASSERT_TRUE (scaleFile.replaceWithText (scale));

    std::thread audioThread ([this] { renderUntilStopped(); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return warm.load(); }));
    rig.callOk ("validateAndSetMapping", "[\"first job\", " + first + "]");
    ASSERT_TRUE (awaitActive ("first"));
    // Taking the first job's event here leaves the second job's alone in the later wait.
    rig.awaitEvents ("window.ui.mappingUpdated");

    counting = true;
    // The loop looks at counting before each block, so more than ten further blocks mean that the
    // counter is in place before the second job is sent.
    const auto startBlocks = blocks.load();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return blocks > startBlocks + 10; }));
    rig.callOk ("validateAndSetMapping", "[\"second job\", " + second + "]");
    rig.callOk ("sampler_loadTuning", "[" + SamplerRig::quoted (scaleFile) + "]");
    // Either may come first.
    auto events = rig.awaitEventsUntil (
        [] (auto& e) {
            return ! e["window.ui.mappingUpdated"].empty() &&
                   ! e["window.ui.onTuningLoaded"].empty();
        });
    const auto& updates = events["window.ui.mappingUpdated"];
    const auto& tunings = events["window.ui.onTuningLoaded"];
    rig.callOk ("sampler_resetTuning");
    const auto resets = rig.awaitEvents ("window.ui.onTuningLoaded");
    stop = true;
    audioThread.join();

    // A wrong size stops the test here, before updates[0] is read.
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (choc::json::toString (updates[0]), R"(["second job"])");
    EXPECT_EQ (tunings.size(), 1u);
    EXPECT_EQ (resets.size(), 1u);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
