// What the sampler does at note start and in each sub-block for the sound choice, velocity
// scaling, portamento and voice snapshots runs on the audio thread, so it must neither allocate
// nor free. This program replaces the global allocation functions to count what happens.
#include "engine/model/LayerNoteGroup.h"
#include "engine/sampler/PortamentoManager.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"
#include "engine/sampler/VelocityScaling.h"
#include "engine/sampler/VoiceStateManager.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

#include <vector>

using namespace sampler2;
using testing_support::countAllocationsOnNewThread;

namespace
{
// Builds 90 points: 30 notes from 21 to 108 in steps of 3, each at three velocities. The sound
// data is constructed with the sampler and the cache, so callers declare both before the group and
// they outlive it.
LayerNoteGroup makeGroup (Sampler& sampler, AudioFileReaderCache& cache)
{
    std::vector<SoundPoint> points;
    for (int note = 21; note <= 108; note += 3)
        for (const float velocity : {0.2f, 0.5f, 0.9f})
        {
            SoundPoint point;
            point.pointMidiNote = note;
            point.pointVelocity = velocity;
            // Taken before the push, so the IDs run from 0 to 89 and a chosen sound has an ID of
            // at least 0.
            point.soundID = (int)points.size();
            point.soundData = std::make_shared<SoundData> (sampler, &cache);
            // The notes alternate between odd and even. Even ones are loaded at all three
            // velocities, odd ones are not loaded at 0.2, which leaves 15 of the 90 points
            // unloaded for the choice to deal with.
            point.soundData->loaded = note % 2 == 0 || velocity > 0.3f;
            point.soundData->preloadFilled = true;
            // The six notes from 93 up get the smaller value, so the points do not all share one
            // repitch limit.
            point.soundData->preloadRepitch = note > 90 ? 12.0f : 36.0f;
            points.push_back (point);
        }
    LayerNoteGroup group;
    group.soundPoints = immer::vector<SoundPoint> (points.begin(), points.end());
    return group;
}
} // namespace

TEST (NoteStartOnTheAudioThread, TheSoundChoiceNeitherAllocatesNorFrees)
{
    Sampler sampler;
    AudioFileReaderCache cache;
    const auto group = makeGroup (sampler, cache);
    int chosen = 0;
    // Setup stays outside the counted function, and so do the expectations, because building the
    // group allocates and test assertions may do so too.
    const auto counts = countAllocationsOnNewThread (
        [&]
        {
            for (int note = 0; note < 128; ++note)
                for (const float tone : {-3.0f, 0.0f, 2.0f})
                    if (const auto best = group.getBestSound (note, tone, (float)note / 127.0f))
                        chosen += best->first.soundID >= 0 ? 1 : 0;
        });
    // There are 128 notes times 3 tones, or 384 lookups. Requiring more than 300 hits keeps the
    // zero counts from resting on lookups that found nothing.
    EXPECT_GT (chosen, 300);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}

TEST (NoteStartOnTheAudioThread, VelocityScalingNeitherAllocatesNorFrees)
{
    // The curves are built before counting starts, so just their use is measured. The first
    // segment ends at (0.5, 0.7), where the second begins.
    const SegmentCurve samplerCurve ({Segment ({0, 0}, {0.5f, 0.7f}, {0.2f, 0.5f}),
                                      Segment ({0.5f, 0.7f}, {1, 1}, {0.8f, 0.8f})});
    const SegmentCurve mappingCurve;
    int sum = 0;
    const auto counts = countAllocationsOnNewThread (
        [&]
        {
            // Steps of 7 cover the 14-bit range in 2341 values, the last being 16380. The note-off
            // velocity runs the opposite way and stays within range, from 16383 down to 3.
            for (int v = 0; v < 16384; v += 7)
            {
                juce::MPENote note;
                note.noteOnVelocity = juce::MPEValue::from14BitInt (v);
                note.noteOffVelocity = juce::MPEValue::from14BitInt (16383 - v);
                sum += VelocityScaling::scaleNoteVelocity (note, samplerCurve, mappingCurve)
                           .noteOnVelocity.as14BitInt();
            }
        });
    EXPECT_GT (sum, 0);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}

TEST (NoteStartOnTheAudioThread, PortamentoBookkeepingNeitherAllocatesNorFrees)
{
    PortamentoManager manager;
    // Sets the settle window to 5760 samples, which the block lengths below are measured against.
    manager.setSampleRate (48000.0);
    float pitches = 0.0f;
    const auto counts = countAllocationsOnNewThread (
        [&]
        {
            auto& keys = manager.keyboardState;
            // Long runs without a pause fill the job queue to its end; pauses let it settle.
            for (int run = 0; run < 6; ++run)
            {
                keys.processMidiMessage (juce::MidiMessage::controllerEvent (1, 64, 127));
                for (int i = 0; i < 1500; ++i)
                {
                    // As 7 and 60 share no factor, the notes visit all 60 keys from 30 to 89
                    // before one repeats.
                    const auto note = 30 + (i * 7) % 60;
                    keys.processMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8)90));
                    manager.portamentoMode = i % 4;
                    pitches += manager.getGlideStartPitch (note, 0.1, 0.05f);
                    // Key events are 64 samples apart, far less than the settle window, so jobs
                    // pile up during the run.
                    manager.advance (64);
                    keys.processMidiMessage (juce::MidiMessage::noteOff (1, note));
                    manager.advance (64);
                }
                keys.processMidiMessage (juce::MidiMessage::controllerEvent (1, 64, 0));
                if (run % 2 == 1)
                    keys.processMidiMessage (juce::MidiMessage::allNotesOff (1));
                // 400 blocks of 64 are 25600 samples, more than four settle windows, so the pause
                // is long enough for waiting jobs to be applied.
                for (int block = 0; block < 400; ++block)
                    manager.advance (64);
            }
        });
    EXPECT_GT (pitches, 0.0f);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}

TEST (NoteStartOnTheAudioThread, VoiceSnapshotsNeitherAllocateNorFree)
{
    VoiceStateManager manager (1);
    const auto counts = countAllocationsOnNewThread (
        [&]
        {
            // More snapshots than the queue holds: the surplus is dropped, never queued.
            for (int block = 0; block < 200; ++block)
            {
                manager.clearSnapshotPushed();
                // The callback writes into the voice it is handed, so the test covers filling a
                // snapshot as well as queueing it.
                manager.takeSnapshotIfDue (64,
                                           [block] (int index, VoiceStateSnapshot::Voice& voice)
                                           {
                                               RetunedMPENote note;
                                               note.initialNote = index;
                                               voice.setNote (note, block);
                                               voice.players[0].setPlaying (index, 1.5, 1, 1);
                                               voice.players[0].addRange (0, 8192);
                                           });
            }
        });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    // Read after counting has ended, since building the value is not part of the work under test.
    EXPECT_EQ (manager.generateVoiceValue()["maxVoices"].getInt32(), 64);
}
