/*
 * Plays notes through the instrument processor and checks the sound, meter values and keyboard
 * calls that come out. A stereo file with a different sine on each channel is mapped to note 60,
 * so a channel can be recognised by its frequency. Events are scheduled on the rig, blocks are
 * rendered, and the output collects in recordedLeft and recordedRight until cleared. Comparing two
 * takes relies on the same note rendering to the same samples.
 */
#include "tests/instrument/InstrumentRig.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/sampler/SamplerRig.h"

using namespace instrument_test;

namespace
{
constexpr double leftHz = 440.0, rightHz = 660.0;

/** A stereo sound whose channels hold sines of their own, at note 60. */
juce::File stereoMapping (InstrumentRig& rig)
{
    testing_support::AudioFileSpec spec;
    spec.numChannels = 2;
    spec.numFrames = samplesOf (2.0);
    spec.sample = [] (int channel, int frame)
    {
        return 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi *
                                       (channel == 0 ? leftHz : rightHz) * frame / rate);
    };
    const auto sound = testing_support::writeAudioFile (
        rig.home.getHome().getChildFile ("sounds/stereo.wav"), spec);
    // The sound is mapped at the note that the tests play, so 440 and 660 Hz stay measurable in
    // the output.
    return testing_support::writeMapping (
        rig.home.getHome().getChildFile ("stereo.sm2"),
        render_test::mappingOf ({render_test::pointFor (sound, 1, 60)}));
}

/** The note played for a while and let go, rendered in whole blocks; then silence. */
void playNote (InstrumentRig& rig, int blocksBefore, const std::function<void()>& between = {},
               int blocksAfter = 8)
{
    rig.clearRecording();
    rig.at (0.0, sampler_test::on (60));
    rig.renderBlocks (blocksBefore);
    if (between)
        between();
    rig.renderBlocks (blocksAfter);
    rig.at (0.0, sampler_test::off (60));
    rig.renderFor (0.3);
}
} // namespace

TEST (AudioPath, WidthOneKeepsTheChannelsApartAndZeroGivesTheirMeanOnBoth)
{
    InstrumentRig rig;
    rig.loadMapping (stereoMapping (rig));

    playNote (rig, 20);
    // Copied, because the next playNote clears the recording.
    const auto left = rig.recordedLeft, right = rig.recordedRight;
    EXPECT_GT (rig.strength (leftHz, 0.05, 0.2, 0), 0.05);
    EXPECT_LT (rig.strength (rightHz, 0.05, 0.2, 0), 0.001);
    EXPECT_GT (rig.strength (rightHz, 0.05, 0.2, 1), 0.05);
    EXPECT_LT (rig.strength (leftHz, 0.05, 0.2, 1), 0.001);

    rig.set ("outputWidth", 0.0f);
    rig.renderFor (0.1); // past the width's smoothing
    playNote (rig, 20);
    ASSERT_EQ (rig.recordedLeft.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        // At width 0 each side is the mean: 0.4 on the left and -0.2 on the right give 0.1 on
        // both.
        ASSERT_NEAR (rig.recordedLeft[i], (left[i] + right[i]) * 0.5f, 1e-6f) << i;
        ASSERT_EQ (rig.recordedLeft[i], rig.recordedRight[i]) << i;
    }
}

TEST (AudioPath, AGainStepRampsLinearlyWithinTheBlockEndingOneStepShort)
{
    constexpr int before = 16;
    InstrumentRig rig;
    rig.loadMapping (stereoMapping (rig));
    playNote (rig, before);
    const auto unchanged = rig.recordedLeft;

    palvex::Parameter* gain = rig.processor->getParameter ("outputGain");
    float g0 = 0.0f, g1 = 0.0f;
    playNote (rig, before,
              [&]
              {
                  rig.set ("outputGain", -12.0f);
                  rig.renderBlock();
                  // The block's smoothing stays readable until the next block starts.
                  g0 = gain->getSmoothedValue (0);
                  g1 = gain->getSmoothedValue (511);
              });
    // The ramp starts at unity. -12 dB is a gain of about 0.25, so a value below 0.3 means the
    // smoothing has nearly arrived.
    ASSERT_NEAR (g0, 1.0f, 1e-6f);
    ASSERT_LT (g1, 0.3f);

    // Dividing by 512 rather than 511 leaves the last sample one step short of g1. From 1 to 0.25
    // the step is about -0.00146, and sample 511 gets about 0.2515.
    const auto step = (g1 - g0) / 512.0f;
    // The recording was cleared before the note, so the changed block starts at 16 * 512 = 8192.
    const auto first = (size_t)before * 512;
    int compared = 0;
    // Samples near zero are skipped, as a ratio taken there would magnify small errors; the count
    // checked below makes sure enough were left.
    for (size_t i = 0; i < 512; ++i)
        if (std::abs (unchanged[first + i]) > 0.01f)
        {
            EXPECT_NEAR (rig.recordedLeft[first + i] / unchanged[first + i], g0 + (float)i * step,
                         1e-4f)
                << i;
            ++compared;
        }
    EXPECT_GT (compared, 200);
}

TEST (AudioPath, AnEmptyBlockChangesNothingAndAMonoBlockFeedsBothMeters)
{
    InstrumentRig rig;
    rig.loadMapping (stereoMapping (rig));
    rig.at (0.0, sampler_test::on (60));
    rig.renderFor (0.3);
    const auto held = rig.processor->getOutputEnvelope();
    EXPECT_NE (held[0], held[1]);

    rig.renderBlock (0);
    EXPECT_EQ (rig.processor->getOutputEnvelope(), held);

    // The two envelopes start out unequal, so many mono blocks are rendered before they are
    // expected to agree exactly.
    for (int i = 0; i < 100; ++i)
        rig.renderBlock (512, 1);
    const auto mono = rig.processor->getOutputEnvelope();
    EXPECT_EQ (mono[0], mono[1]);
    EXPECT_GT (rig.last.getMagnitude (0, 0, 512), 0.05f);
}

TEST (AudioPath, ABlockLongerThanPreparedPlaysEveryEventAtItsPosition)
{
    InstrumentRig rig;
    rig.loadMapping (stereoMapping (rig));
    rig.clearRecording();
    // Position 1300 lies in the third stretch of 512 samples, at offset 276, inside a block of
    // 1636.
    constexpr int onset = 2 * 512 + 276;
    rig.at ((double)onset / rate, sampler_test::on (60));
    rig.renderBlock (3 * 512 + 100);
    for (int i = 0; i < onset; ++i)
        ASSERT_EQ (rig.recordedLeft[(size_t)i], 0.0f) << i;
    // The sine starts at zero, so the sound is looked for 20 samples after the onset.
    EXPECT_GT (std::abs (rig.recordedLeft[onset + 20]), 0.0f);
    EXPECT_GT (rig.peak(), 0.05f);
}

TEST (AudioPath, TheBlocksMidiReachesTheOnScreenKeyboard)
{
    InstrumentRig rig;
    rig.page().takeEvaluatedCalls();
    rig.at (0.0, sampler_test::on (64));
    rig.renderBlock();
    std::vector<testing_support::RecordingConnection::EvaluatedCall> calls;
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            // Taking the calls empties the page's list, so matches are kept across polls and other
            // calls are dropped.
            for (auto& call : rig.page().takeEvaluatedCalls())
                if (call.functionName == "window.ui.noteOn")
                    calls.push_back (call);
            return ! calls.empty();
        }));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].arguments[0].getWithDefault<int> (-1), 64);
}
