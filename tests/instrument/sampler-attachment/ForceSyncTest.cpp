/*
 * Checks that forced synchronous streaming takes the work away from the streaming worker and that
 * switching it off gives the work back. A long note keeps streaming going, the worker's visit
 * counter shows whether it runs, and recorded audio shows that the note still sounds. The setting
 * is made by a page call, while the realtime flag follows once audio blocks run.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sampler_attachment_test;
using testing_support::pumpMessagesUntil;

namespace
{
float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

struct ForceSync : InstrumentFixture
{
    std::uint64_t workerVisits() const
    {
        return rig.sampler().streamJobWorker.getNumStreamerVisits();
    }

    /** A held note of a long sound: most of it streams from disk. */
    void playALongNote()
    {
        // Eight seconds of sound, so that the note is still streaming during the later checks.
        const auto tone = testing_support::writeSine (files.getChildFile ("long.wav"), 220.0, 8.0);
        rig.callOk ("validateAndSetMapping",
                    "[\"\", " + json (stateOf ({sinePoint (tone, 60, 1)}, "long")) + "]");
        startAudio();
        ASSERT_TRUE (awaitActive ("long"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return activeSoundsLoaded(); }));
        audio->play (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
        // Past the preload, the worker streams for the note.
        ASSERT_TRUE (audio->awaitBlocks (400));
    }
};
} // namespace

TEST_F (ForceSync, TheWorkerIsIdleOnceTheCallReturnsAndStreamsAgainAfterTheNextBlock)
{
    playALongNote();
    const auto streaming = workerVisits();
    // The counter has to be rising beforehand, or its standing still later would prove nothing.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return workerVisits() > streaming; }));

    EXPECT_TRUE (rig.callOk ("sampler_setForceSync", "[true]").isVoid());
    // Read directly after the call, so a worker step that was still under way would show up as a
    // difference below.
    const auto atReturn = workerVisits();
    EXPECT_TRUE (rig.callOk ("sampler_getForceSync").getBool());

    // The next block hands streaming to the players; the note plays on without the worker.
    audio->awaitBlocks (300);
    EXPECT_FALSE (rig.sampler().realtime);
    EXPECT_EQ (workerVisits(), atReturn) << "no worker step after the call returned";
    audio->startRecording();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return audio->getNumRecorded() >= 4800; }));
    // The peak shows that the note is audible while the worker stands still.
    EXPECT_GT (peakOf (audio->takeRecording()), 0.05f);
    EXPECT_EQ (workerVisits(), atReturn);

    EXPECT_TRUE (rig.callOk ("sampler_setForceSync", "[false]").isVoid());
    EXPECT_FALSE (rig.callOk ("sampler_getForceSync").getBool());
    // The flag returns with a later block and not with the call, so it is waited for.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.sampler().realtime.load(); }));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return workerVisits() > atReturn; }));
    audio->startRecording();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return audio->getNumRecorded() >= 4800; }));
    EXPECT_GT (peakOf (audio->takeRecording()), 0.05f);
}

TEST_F (ForceSync, AWorkerThatHasEndedIsIdleAlready)
{
    // A stopped worker can no longer confirm that it is idle, so the call must return without
    // waiting for it.
    rig.sampler().streamJobWorker.stop();
    EXPECT_TRUE (rig.callOk ("sampler_setForceSync", "[true]").isVoid());
    EXPECT_TRUE (rig.callOk ("sampler_getForceSync").getBool());
}
