// In real time the audio thread's steady work (notes on and off through the MPE instrument,
// stealing, the pedal and its layers, the ambience, rendering with sounds streaming from disk, a
// mapping hand-over) must neither allocate nor free. This program counts the calls of the
// allocation functions made by the thread that plays the audio thread's part, which renders
// blocks with their MIDI as the processor does.
#include "tests/engine/sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using namespace sampler_test;
using testing_support::AllocationCounts;
using testing_support::ScopedAllocationCounter;

namespace
{
constexpr double passSeconds = 1.6;
constexpr double firstPassStart = 0.05;

/** Every kind of MIDI the audio thread serves, as (time from the pass's start, message). Notes
    go to two channels: 1 and 2 in legacy mode, member channels 2 and 3 in MPE mode, where the
    pedal and the all-notes-off come on the master channel. */
std::vector<std::pair<double, juce::MidiMessage>> makePass (bool mpe)
{
    const auto channelOf = [mpe] (int i) { return (mpe ? 2 : 1) + i % 2; };
    std::vector<std::pair<double, juce::MidiMessage>> pass;
    const auto at = [&] (double t, const juce::MidiMessage& m) { pass.emplace_back (t, m); };

    for (const auto note : {60, 64, 67})
        at (0.0, on (note, channelOf (0)));
    at (0.1, pedal (true));
    for (const auto note : {60, 64, 67})
        at (0.2, off (note, channelOf (0)));
    // More notes than voices: the earliest are stolen.
    for (int i = 0; i < 10; ++i)
        at (0.3, on (40 + i * 3, channelOf (i)));
    at (0.5, pedal (false));
    // 1.5 semitones, of the legacy range of 2 or the per-note range of 48.
    at (0.55, juce::MidiMessage::pitchWheel (channelOf (1), mpe ? 8448 : 14336));
    at (0.56, juce::MidiMessage::channelPressureChange (channelOf (1), 80));
    at (0.57, juce::MidiMessage::controllerEvent (channelOf (1), 74, 90));
    for (int i = 0; i < 10; ++i)
        at (0.6, off (40 + i * 3, channelOf (i)));
    at (0.65, juce::MidiMessage::pitchWheel (channelOf (1), 8192));
    at (0.7, on (72, channelOf (0)));
    at (0.75, juce::MidiMessage::noteOn (channelOf (0), 72, (juce::uint8)0)); // note-off
    at (0.8, juce::MidiMessage::allNotesOff (1));
    at (0.9, on (65, channelOf (0))); // dropped or played, as the stop allows
    at (1.0, off (65, channelOf (0)));
    return pass;
}

MappingState makeMapping (SamplerRig& rig, int keyOffset)
{
    std::vector<SoundPoint> keys;
    for (int note = 36; note <= 84; note += 12)
        keys.push_back (rig.sound (note + keyOffset, 200.0 + note, 3.0, 0.5f, 2));
    auto release =
        SamplerRig::layer (LayerType::noteOff, {{rig.sound (60, 1500.0, 1.0, 0.5f, 2)}}, 0.2f);
    release.ignoreSustain = true;
    return SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {keys, keys}), release,
         SamplerRig::layer (LayerType::noteOn1, {{rig.sound (60, 100.0, 6.0, 0.5f, 2)}}),
         SamplerRig::layer (LayerType::sustainOn, {{rig.sound (60, 400.0, 0.3, 0.5f, 2),
                                                    rig.sound (60, 450.0, 0.3, 0.5f, 2)}}),
         SamplerRig::layer (LayerType::sustainOff, {{rig.sound (60, 700.0, 0.3, 0.5f, 2)}})});
}
} // namespace

class SamplerOnTheAudioThread : public ::testing::TestWithParam<bool>
{
};

TEST_P (SamplerOnTheAudioThread, SteadyWorkNeitherAllocatesNorFrees)
{
    const bool mpe = GetParam();
    SamplerRig rig (true, 256);
    rig.sampler.mpeEnabled = mpe;
    rig.driver.updateMPEConfiguration();
    rig.sampler.ambienceHoldTime = 0.2f;
    const auto first = makeMapping (rig, 0);
    rig.load (first);
    rig.sampler.setMaxVoices (8); // taken at the first silence
    rig.reserveRecording (2 * passSeconds + 0.5);
    // The same pass twice: the first warms up, the second is counted.
    for (const auto passStart : {firstPassStart, firstPassStart + passSeconds})
        for (const auto& [t, message] : makePass (mpe))
            rig.at (passStart + t, message);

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
    AllocationCounts counts;
    std::thread audio (
        [&]
        {
            const auto renderPaced = [&] (double until)
            {
                while (rig.getRecording().size() < (size_t)samplesOf (until))
                {
                    rig.renderBlock();
                    std::this_thread::sleep_for (std::chrono::milliseconds (4));
                }
            };
            renderPaced (firstPassStart + passSeconds);
            warmedUp = true;
            while (! handOverQueued)
                std::this_thread::yield();

            ScopedAllocationCounter counter;
            renderPaced (firstPassStart + 2 * passSeconds);
            counts = counter.counts();
        });

    while (! warmedUp)
        std::this_thread::yield();
    rig.sampler.mappingManager.loader.queuePrepared (
        MappingLoadJob ("moved", second, false, false));
    handOverQueued = true;
    audio.join();

    EXPECT_EQ (rig.sampler.isLegacyModeEnabled(), ! mpe);
    EXPECT_EQ (rig.sampler.maxVoices.load(), 8);
    const auto counted = firstPassStart + passSeconds;
    EXPECT_GT (rig.peak (counted, counted + 0.5), 0.05);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}

INSTANTIATE_TEST_SUITE_P (Modes, SamplerOnTheAudioThread, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Mpe" : "Legacy"; });

TEST (VelocityCurveSwap, AllocatesNothingAndFreesTheOldCurveOutsideTheLock)
{
    sampler2::Sampler sampler (false);
    SegmentCurve bent ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {0.9f, 0.1f})});
    const SegmentCurve expected = bent;

    // The old curve's segments are freed once the lock is let go: a block waiting for the lock
    // meanwhile never waits on the allocator.
    const auto counts = testing_support::countAllocationsOnNewThread (
        [&] { sampler.setVelocityCurve (std::move (bent)); });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_GT (counts.frees, 0);
    EXPECT_TRUE (sampler.velocityCurve == expected);
}
