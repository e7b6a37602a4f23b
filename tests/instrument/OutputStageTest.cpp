#include "instrument/OutputStage.h"

#include "tests/support/ConnectedProcessorRig.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using testing_support::RecordingConnection;
using testing_support::TestConnectedProcessor;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

juce::String instrumentParameters()
{
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}

/** A processor with the instrument's parameters whose sound is a test signal, followed by
    the output stage. */
class StageProcessor : public TestConnectedProcessor
{
  public:
    StageProcessor()
        : TestConnectedProcessor (std::make_unique<RecordingConnection>(), instrumentParameters())
    {
    }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override
    {
        TestConnectedProcessor::prepareToPlay (sampleRate, samplesPerBlock);
        stage.prepare (sampleRate);
    }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (signal)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, signal (channel, frame + i));
        frame += buffer.getNumSamples();
        stage.process (buffer, *getParameter ("outputWidth"), *getParameter ("outputGain"));
    }

    std::function<float (int channel, long frame)> signal;
    long frame = 0;
    OutputStage stage;
};

struct OutputStageFixture : ::testing::Test
{
    testing_support::TempHome home;
    StageProcessor processor;

    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    void set (const char* uid, float userValue)
    {
        auto* parameter = processor.getParameter (uid);
        parameter->setValue (parameter->convertTo0to1 (userValue));
    }

    juce::AudioBuffer<float> block (int numSamples = blockSize, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    /** Past the parameters' 10 ms of smoothing. */
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            block();
    }

    void renderSeconds (double seconds)
    {
        auto remaining = (int)std::lround (seconds * rate);
        for (; remaining > 0; remaining -= blockSize)
            block (std::min (blockSize, remaining));
    }
};

float left (int, long frame) { return 0.5f * (float)std::sin (0.01 * (double)frame); }
float right (int, long frame) { return 0.3f * (float)std::cos (0.037 * (double)frame); }
float stereo (int channel, long frame) { return channel == 0 ? left (0, frame) : right (1, frame); }
} // namespace

TEST_F (OutputStageFixture, WidthMixesTheSideIntoTheMidByHalfTheWidth)
{
    for (const auto width : {1.0f, 0.0f, 0.5f})
    {
        SCOPED_TRACE (width);
        processor.signal = stereo;
        set ("outputWidth", width);
        settle();
        const auto start = processor.frame;
        const auto out = block();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto l = left (0, start + i), r = right (1, start + i);
            const auto mid = (l + r) * 0.5f, side = (r - l) * width * 0.5f;
            EXPECT_NEAR (out.getSample (0, i), mid - side, 1e-6f);
            EXPECT_NEAR (out.getSample (1, i), mid + side, 1e-6f);
        }
        if (width == 1.0f)
        {
            EXPECT_NEAR (out.getSample (0, 5), left (0, start + 5), 1e-6f);
        }
        if (width == 0.0f)
        {
            EXPECT_EQ (out.getSample (0, 5), out.getSample (1, 5));
        }
    }
}

TEST_F (OutputStageFixture, AGainChangeRampsLinearlyAcrossTheBlockEndingOneStepShort)
{
    processor.signal = [] (int, long) { return 0.5f; };
    settle();
    EXPECT_NEAR (block().getSample (0, 10), 0.5f, 1e-6f); // 0 dB

    set ("outputGain", -12.0f);
    const auto out = block();
    auto& gain = *processor.getParameter ("outputGain");
    // The block's smoothing stays readable until the next block starts.
    const auto g0 = gain.getSmoothedValue (0), g1 = gain.getSmoothedValue (blockSize - 1);
    ASSERT_LT (g1, g0 - 0.01f);
    const auto step = (g1 - g0) / (float)blockSize;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            EXPECT_NEAR (out.getSample (channel, i) / 0.5f, g0 + (float)i * step, 1e-6f);
    EXPECT_GT (out.getSample (0, blockSize - 1) / 0.5f, g1 + 0.5f * -step);

    settle();
    EXPECT_NEAR (block().getSample (1, 3), 0.5f * std::pow (10.0f, -12.0f / 20.0f), 1e-6f);
}

TEST_F (OutputStageFixture, TheFollowersTrackTheSignedSignalAtTheirAttackAndReleaseRates)
{
    EXPECT_EQ (processor.stage.getOutputEnvelope(), (std::array<float, 2>{0.0f, 0.0f}));
    settle(); // silence, past the width's smoothing from the start

    // A step up closes to 1 % of its distance in 50 ms, a step down in 1000 ms.
    processor.signal = [] (int channel, long) { return channel == 0 ? 0.8f : 0.4f; };
    renderSeconds (0.05);
    auto envelope = processor.stage.getOutputEnvelope();
    EXPECT_NEAR (envelope[0], 0.8f * 0.99f, 0.002f);
    EXPECT_NEAR (envelope[1], 0.4f * 0.99f, 0.001f);
    renderSeconds (0.5);
    envelope = processor.stage.getOutputEnvelope();
    EXPECT_NEAR (envelope[0], 0.8f, 1e-4f);
    EXPECT_NEAR (envelope[1], 0.4f, 1e-4f);

    // Not the magnitude: a negative input pulls the envelope below zero.
    processor.signal = [] (int, long) { return -0.2f; };
    renderSeconds (1.0);
    envelope = processor.stage.getOutputEnvelope();
    EXPECT_NEAR (envelope[0], -0.2f + 1.0f * 0.01f, 0.002f);
    EXPECT_NEAR (envelope[1], -0.2f + 0.6f * 0.01f, 0.002f);
    renderSeconds (3.0);
    EXPECT_NEAR (processor.stage.getOutputEnvelope()[0], -0.2f, 1e-4f);
}

TEST_F (OutputStageFixture, AnEmptyBlockKeepsTheEnvelopes)
{
    processor.signal = stereo;
    renderSeconds (0.1);
    const auto before = processor.stage.getOutputEnvelope();
    ASSERT_NE (before[0], before[1]);
    block (0);
    EXPECT_EQ (processor.stage.getOutputEnvelope(), before);
}

TEST_F (OutputStageFixture, AMonoBlockFeedsBothFollowersAndIsNotWidened)
{
    processor.signal = [] (int, long) { return 0.5f; };
    set ("outputWidth", 0.0f);
    juce::AudioBuffer<float> out;
    for (int i = 0; i < 200; ++i)
        out = block (blockSize, 1);
    const auto envelope = processor.stage.getOutputEnvelope();
    EXPECT_EQ (envelope[0], envelope[1]);
    EXPECT_NEAR (envelope[0], 0.5f, 1e-3f);
    EXPECT_NEAR (out.getSample (0, 7), 0.5f, 1e-6f);
}
