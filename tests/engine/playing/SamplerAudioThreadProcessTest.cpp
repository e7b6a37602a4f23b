// In real time the audio thread's steady work (notes on and off, stealing, the pedal and its
// layers, the ambience, rendering with sounds streaming from disk, a mapping hand-over) must
// neither allocate nor free. This program counts the calls of the allocation functions made by
// the thread that plays the audio thread's part.
#include "tests/engine/playing/SamplerRig.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

using namespace sampler_test;
using testing_support::AllocationCounts;
using testing_support::ScopedAllocationCounter;

namespace
{
// The last event comes at 1.0 s, which leaves 0.6 s of each pass for releases and tails.
constexpr double passSeconds = 1.6;

/** Every kind of event the audio thread serves, as (time from the pass's start, action). */
std::vector<std::pair<double, std::function<void (DirectNotes&)>>> makePass()
{
    std::vector<std::pair<double, std::function<void (DirectNotes&)>>> pass;
    const auto at = [&] (double t, std::function<void (DirectNotes&)> action)
    { pass.emplace_back (t, std::move (action)); };

    at (0.0, [] (DirectNotes& p) { p.on (60, 1), p.on (64, 1), p.on (67, 1); });
    at (0.1, [] (DirectNotes& p) { p.midi (pedal (true)); });
    at (0.2, [] (DirectNotes& p) { p.off (60), p.off (64), p.off (67); });
    // More notes than voices: the earliest are stolen.
    at (0.3,
        [] (DirectNotes& p)
        {
            // Starts notes 40, 43 and so on up to 67, alternating between channels 1 and 2. The
            // test allows 8 voices, so these ten cannot all sound, and the pedal is still down
            // from 0.1 s.
            for (int i = 0; i < 10; ++i)
                p.on (40 + i * 3, 1 + i % 2);
        });
    at (0.5, [] (DirectNotes& p) { p.midi (pedal (false)); });
    at (0.55, [] (DirectNotes& p) { p.bend (43, 1.5); });
    at (0.6,
        [] (DirectNotes& p)
        {
            for (int i = 0; i < 10; ++i)
                p.off (40 + i * 3);
        });
    at (0.7, [] (DirectNotes& p) { p.on (72, 1); });
    at (0.75, [] (DirectNotes& p) { p.off (72); });
    at (0.8, [] (DirectNotes& p) { p.midi (juce::MidiMessage::allNotesOff (1)); });
    at (0.9, [] (DirectNotes& p) { p.on (65, 1); }); // dropped or played, as the stop allows
    at (1.0, [] (DirectNotes& p) { p.off (65); });
    return pass;
}

MappingState makeMapping (SamplerRig& rig, int keyOffset)
{
    std::vector<SoundPoint> keys;
    // Gives five sounds an octave apart, at 36, 48, 60, 72 and 84, before the offset is added.
    for (int note = 36; note <= 84; note += 12)
        keys.push_back (rig.sound (note + keyOffset, 200.0 + note, 3.0, 0.5f, 2));
    auto release =
        SamplerRig::layer (LayerType::noteOff, {{rig.sound (60, 1500.0, 1.0, 0.5f, 2)}}, 0.2f);
    // The pass lets keys go at 0.2 s with the pedal down and again at 0.6 s with it up, so this
    // layer meets both cases.
    release.ignoreSustain = true;
    return SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {keys, keys}), release,
         SamplerRig::layer (LayerType::noteOn1, {{rig.sound (60, 100.0, 6.0, 0.5f, 2)}}),
         SamplerRig::layer (LayerType::sustainOn, {{rig.sound (60, 400.0, 0.3, 0.5f, 2),
                                                    rig.sound (60, 450.0, 0.3, 0.5f, 2)}}),
         SamplerRig::layer (LayerType::sustainOff, {{rig.sound (60, 700.0, 0.3, 0.5f, 2)}})});
}
} // namespace

TEST (SamplerOnTheAudioThread, SteadyWorkNeitherAllocatesNorFrees)
{
    SamplerRig rig (true, 256);
    rig.sampler.ambienceHoldTime = 0.2f;
    const auto first = makeMapping (rig, 0);
    rig.load (first);
    rig.sampler.setMaxVoices (8); // taken at the first silence
    // Makes room for 3.7 s, while the two passes end at about 3.25 s. Without the reserve the
    // recording itself could grow, and allocate, in the counted pass.
    rig.reserveRecording (2 * passSeconds + 0.5);
    // Built before the audio thread starts, because filling the vector and wrapping the actions
    // may allocate.
    const auto pass = makePass();
    DirectNotes player (rig.sampler);

    // The same sounds moved by a semitone, for a hand-over while notes sound.
    MappingState second = rig.sampler.mappingManager.loader.prepareState (
        MappingLoadJob ("moved",
                        MappingManager::updateEachSoundPoint (first,
                                                              [] (SoundPoint p)
                                                              {
                                                                  p.pointMidiNote += 1;
                                                                  return p;
                                                              }),
                        false, false),
        false);

    std::atomic<bool> warmedUp{false}, handOverQueued{false};
    // Needs no atomic: the audio thread writes it before it ends, and this thread reads it after
    // the join.
    AllocationCounts counts;
    std::thread audio (
        [&]
        {
            const auto renderPaced = [&] (double until)
            {
                while (rig.getRecording().size() < (size_t)samplesOf (until))
                {
                    // Time is taken from the samples recorded, not from a clock, so the events
                    // fall in the same blocks however fast the machine is.
                    const auto now = (double)rig.getRecording().size() / rate;
                    // The first pass starts at 0.05 s and the second at 1.65 s, so the event at
                    // 0.3 is served at 0.35 s and again at 1.95 s.
                    const auto passStart = now < 0.05 + passSeconds ? 0.05 : 0.05 + passSeconds;
                    const auto blockEnd = now + rig.getBlockSize() / rate;
                    // Taken by reference, since copying a std::function may allocate and would
                    // spoil the count. The window includes its start but not its end, so an event
                    // on a block's border is not served twice within a pass.
                    for (const auto& [t, action] : pass)
                        if (passStart + t >= now && passStart + t < blockEnd)
                        {
                            // Held for the action alone and released before the block is rendered.
                            const juce::ScopedLock lock (rig.sampler.getNoteStateLock());
                            action (player);
                        }
                    rig.renderBlock();
                    // Gives the threads that read from disk real time to keep up with the blocks.
                    std::this_thread::sleep_for (std::chrono::milliseconds (4));
                }
            };
            // The first pass is not counted: whatever is set up on first use happens here.
            renderPaced (0.05 + passSeconds);
            warmedUp = true;
            // Waits until the new mapping is queued, so that the hand-over falls inside the
            // counted pass.
            while (! handOverQueued)
                std::this_thread::yield();

            // Created on this thread because it is this thread's calls that count; the result is
            // read before the counter goes out of scope.
            ScopedAllocationCounter counter;
            renderPaced (0.05 + 2 * passSeconds);
            counts = counter.counts();
        });

    while (! warmedUp)
        std::this_thread::yield();
    // Queued from the test's thread, so the copies and allocations that this needs stay out of the
    // audio thread's count.
    rig.sampler.mappingManager.loader.queuePrepared (
        MappingLoadJob ("moved", second, false, false));
    // Set after the queuing, never before, or the counted pass could begin without a mapping
    // waiting.
    handOverQueued = true;
    audio.join();

    // Shows that the lower voice limit was really taken on, which the stealing in the pass depends
    // on.
    EXPECT_EQ (rig.sampler.maxVoices.load(), 8);
    // Listens from 1.65 s to 2.15 s, inside the counted pass, so that zero counts cannot come from
    // a sampler that played nothing.
    EXPECT_GT (rig.peak (0.05 + passSeconds, 0.05 + passSeconds + 0.5), 0.05);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
