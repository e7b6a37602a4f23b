/*
 * Measures tunings by ear, so to speak: a sine mapped to key 60 is played through the running
 * audio, recorded, and its frequency worked out from the zero crossings. The fixture first waits
 * until the mapping is active and its sound loaded, since a note played earlier would give nothing
 * to measure. Tuning calls are made from the test thread while blocks are rendered, so the tests
 * wait for the tuning event before they measure a loaded or reset scale. The last test mixes the
 * changes at random and checks only what holds for any timing.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sampler_attachment_test;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;

namespace
{
// The recorded pitch of key 60 and the root that the expected scale frequencies are reckoned from.
constexpr double middleC = 261.6256;

/** Nineteen equal steps to the octave, as a Scala file writes them. */
juce::File writeNineteenTone (const juce::File& file)
{
    // The header announces 19 notes: the loop writes 18 of them in cents, from 63.15789 for step
    // 1, and the octave follows as 2/1. The decimal point matters, as Scala reads a number without
    // one as a ratio.
    juce::String text ("! edo19.scl\n19 equal divisions of the octave\n 19\n!\n");
    for (int step = 1; step < 19; ++step)
        text << " " << juce::String (step * 1200.0 / 19.0, 5) << "\n";
    text << " 2/1\n";
    file.getParentDirectory().createDirectory();
    // ASSERT_TRUE needs a function that returns void, so this can only be an EXPECT.
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

/** The frequency of a recorded sine, from its rising zero crossings. */
double frequencyOf (const std::vector<float>& samples, double sampleRate)
{
    // -1 stands for no crossing yet; real positions are never negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // The crossing lies between two samples and is placed by a straight line: from -0.2 to
            // 0.6 it is -0.2 / -0.8 = 0.25 of a sample after the first.
            const auto at = (double)(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // n crossings enclose n - 1 periods: 11 of them over 1000 samples at 48000 Hz give 10 * 48000
    // / 1000 = 480 Hz. With fewer than two there is no period to divide by, and the answer is 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

struct Tuning : InstrumentFixture
{
    juce::File scale = writeNineteenTone (files.getChildFile ("edo19.scl"));

    void SetUp() override
    {
        const auto c = sine ("c", middleC);
        rig.callOk ("validateAndSetMapping",
                    "[\"\", " + json (stateOf ({sinePoint (c, 60, 1)}, "sine")) + "]");
        startAudio();
        ASSERT_TRUE (awaitActive ("sine"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return activeSoundsLoaded(); }));
    }

    /** The pitch a held note sounds at, away from its start. */
    double pitchOf (int note)
    {
        // Forty blocks pass before recording to get beyond the attack, and 200 after the note-off
        // so that its tail does not sound in the next measurement. Audio must be running.
        audio->play (juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
        audio->awaitBlocks (40);
        audio->startRecording();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return audio->getNumRecorded() >= 9600; }));
        const auto recorded = audio->takeRecording();
        audio->play (juce::MidiMessage::noteOff (1, note));
        audio->awaitBlocks (200);
        return frequencyOf (recorded, SamplerRig::sampleRate);
    }

    // Waits the full time even when an event comes early, so that a second, unwanted one is
    // counted too. The events are taken, and the next call starts from none.
    std::size_t tuningEvents (int waitMs = 300)
    {
        pumpMessagesFor (waitMs);
        return rig.takeEvents ("window.ui.onTuningLoaded").size();
    }
};
} // namespace

TEST_F (Tuning, AScalaFileIsReadAtTheNextTickAndInstalledAtTheNextSubBlock)
{
    EXPECT_NEAR (pitchOf (69), 440.0, 2.0);

    EXPECT_TRUE (
        rig.callOk ("sampler_loadTuning", "[" + SamplerRig::quoted (scale) + "]").isVoid());
    const auto events = rig.awaitEvents ("window.ui.onTuningLoaded");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (choc::json::toString (events[0]), "[]");
    EXPECT_EQ (tuningEvents(), 0u) << "one event for one tuning";
    EXPECT_EQ (rig.callOk ("sampler_getTuningMode").castToInt64 (-1), sampler2::tuningModes::scala);
    const auto tuning = rig.callOk ("sampler_getTuning");
    EXPECT_EQ (tuning["scale"]["name"].getString(), "edo19");
    EXPECT_EQ (tuning["scale"]["description"].getString(), "19 equal divisions of the octave");

    // Nine steps of nineteen above the root on middle C.
    EXPECT_NEAR (pitchOf (69), middleC * std::pow (2.0, 9.0 / 19.0), 2.0);
    // The root keeps its pitch, while key 69 falls from 440 to about 363 Hz, far outside the
    // tolerance.
    EXPECT_NEAR (pitchOf (60), middleC, 1.0);

    // Back to the default tuning; the mode stays.
    EXPECT_TRUE (rig.callOk ("sampler_resetTuning").isVoid());
    EXPECT_EQ (rig.awaitEvents ("window.ui.onTuningLoaded").size(), 1u);
    EXPECT_EQ (rig.callOk ("sampler_getTuning")["scale"]["name"].getString(), "default");
    EXPECT_EQ (rig.callOk ("sampler_getTuning")["scale"]["description"].getString(),
               "12 tone equal temperament");
    EXPECT_EQ (rig.callOk ("sampler_getTuningMode").castToInt64 (-1), 2);
    EXPECT_NEAR (pitchOf (69), 440.0, 2.0);
}

TEST_F (Tuning, WhatIsNotAScalaFileChangesNothingAndTellsNothing)
{
    const auto notScala = files.getChildFile ("notes.scl");
    ASSERT_TRUE (notScala.replaceWithText ("nothing\nof use\n"));
    // Two MiB of comment marks, to be refused as well. The list below adds an empty path, a
    // missing file, a folder and a device that never reaches an end, so reading until the end
    // would hang on it.
    const auto big = files.getChildFile ("big.scl");
    ASSERT_TRUE (big.replaceWithText (juce::String::repeatedString ("!", 2 << 20)));
    for (const auto& path :
         {juce::String(), juce::String ("/nowhere/x.scl"), files.getFullPathName(),
          juce::String ("/dev/zero"), notScala.getFullPathName(), big.getFullPathName()})
        rig.callOk ("sampler_loadTuning",
                    "[" + choc::json::getEscapedQuotedString (path.toStdString()) + "]");
    // There is no event to wait for, so only time can show that none comes.
    EXPECT_EQ (tuningEvents (400), 0u);
    EXPECT_EQ (rig.callOk ("sampler_getTuningMode").castToInt64 (-1), 0);
    EXPECT_EQ (rig.callOk ("sampler_getTuning")["scale"]["name"].getString(), "default");
}

TEST_F (Tuning, EveryModeChangeIsToldAtOnce)
{
    rig.callOk ("sampler_setTuningMode", "[1]");
    EXPECT_EQ (rig.takeEvents ("window.ui.onTuningLoaded").size(), 1u) << "sent on the call";
    EXPECT_NEAR (pitchOf (69), 440.0, 2.0) << "no MTS-ESP master: only the detune offset";

    rig.callOk ("sampler_setTuningMode", "[7]");
    EXPECT_EQ (rig.takeEvents ("window.ui.onTuningLoaded").size(), 1u);
    // One unit of detune is a semitone. It is set while the mode ignores it and must show once
    // mode 0 is back: 440 * 2^(1/12) is about 466 Hz.
    rig.sampler().tuningManager.setDetune (1.0f);
    EXPECT_NEAR (pitchOf (69), 440.0, 2.0) << "another mode retunes nothing, detune included";

    rig.callOk ("sampler_setTuningMode", "[0]");
    EXPECT_NEAR (pitchOf (69), 440.0 * std::pow (2.0, 1.0 / 12.0), 2.0);
}

TEST_F (Tuning, TuningChangesRacingTheBlocksArriveWhole)
{
    audio->play (juce::MidiMessage::noteOn (1, 64, (juce::uint8)100));
    // The fixed seed repeats the same choices and pauses in each run; how they fall against the
    // audio blocks still varies.
    std::minstd_rand random (3);
    int installs = 0;
    for (int i = 0; i < 30; ++i)
    {
        switch (random() % 3)
        {
        case 0:
            rig.callOk ("sampler_loadTuning", "[" + SamplerRig::quoted (scale) + "]");
            ++installs;
            break;
        case 1:
            rig.callOk ("sampler_resetTuning");
            ++installs;
            break;
        default:
            // A mode change sends an event too, so it counts towards the upper bound.
            rig.callOk ("sampler_setTuningMode", "[" + std::to_string (random() % 3) + "]");
            ++installs;
        }
        pumpMessagesFor ((int)(random() % 40));
    }
    audio->play (juce::MidiMessage::noteOff (1, 64));
    pumpMessagesFor (300);
    // A file read while another waits replaces it, and a reset may meet a file at one
    // sub-block, so there are no more events than changes.
    const auto events = rig.takeEvents ("window.ui.onTuningLoaded").size();
    EXPECT_GT (events, 0u);
    EXPECT_LE (events, (std::size_t)installs);
    // Whichever change came last, the name must belong to one of the two scales.
    const auto name = rig.callOk ("sampler_getTuning")["scale"]["name"].getString();
    EXPECT_TRUE (name == "default" || name == "edo19") << name;
}
