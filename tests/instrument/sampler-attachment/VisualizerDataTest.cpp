/*
 * Pins down how a stretch of an audio buffer is reduced to minimum and maximum values for drawing.
 * A long stretch is cut into one window per point, and one with fewer samples than half the points
 * is sent raw and flagged as micro. Most buffers hold values that reveal which samples were read,
 * so window edges, strides and clamping can be checked from the output alone. Start 0 with end 0
 * stands for the whole buffer.
 */
#include "instrument/VisualizerData.h"

#include "tests/instrument/sampler-attachment/WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace waveform_test;

namespace
{
// What a window that read no sample holds. The minimum lies above the maximum, which no window
// with samples can show.
constexpr float emptyMin = 999.0f;
constexpr float emptyMax = -999.0f;

// Each sample tells its own index, so a window's minimum and maximum name the first and the
// last sample that was read.
float indexCode (int, int index) { return (float)index / 1.0e6f; }
} // namespace

// 10000 samples over 100 points make 100 samples per point, and each window reaches a little into
// its neighbours.
TEST (VisualizerData, ReducesTenThousandSamplesToAHundredOverlappingWindows)
{
    const auto buffer = bufferOf (2, 10000, indexCode);
    const auto data = getVisualizerDataForBuffer (buffer, 0, 10000, 100);

    EXPECT_FALSE (data["micro"].getBool());
    EXPECT_EQ (data["bufferSize"].getInt32(), 10000);
    ASSERT_EQ (data["min"].size(), 100u);
    ASSERT_EQ (data["max"].size(), 100u);
    EXPECT_EQ (data["min"][0].size(), 2u) << "one value per channel";

    // Point 0 reads samples 0 to 100 in full; point i from 100 i - 1 to 100 (i + 1), and the
    // range's last sample is never read.
    const auto mins = channelOf (data["min"], 1);
    const auto maxs = channelOf (data["max"], 1);
    EXPECT_FLOAT_EQ (mins[0], indexCode (0, 0));
    EXPECT_FLOAT_EQ (maxs[0], indexCode (0, 100));
    // The last point is left out: the formula would give it sample 10000, but its window is cut
    // off at 9998.
    for (int i = 1; i < 99; ++i)
    {
        EXPECT_FLOAT_EQ (mins[(size_t)i], indexCode (0, 100 * i - 1)) << i;
        EXPECT_FLOAT_EQ (maxs[(size_t)i], indexCode (0, 100 * (i + 1))) << i;
    }
    EXPECT_FLOAT_EQ (maxs[99], indexCode (0, 9998));
    EXPECT_FLOAT_EQ (data["mag"].getFloat32(), indexCode (0, 9998));
}

TEST (VisualizerData, AMillionSamplesToTenPointsAreReadWithAStrideOf333)
{
    const auto buffer = bufferOf (1, 1000000, indexCode);
    const auto data = getVisualizerDataForBuffer (buffer, 0, 0, 10);

    ASSERT_EQ (data["max"].size(), 10u);
    EXPECT_FALSE (data["micro"].getBool());
    // Point 0 spans 0 to 100001 and point 1 99999 to 200001: 300 steps of 333 end short of it.
    EXPECT_FLOAT_EQ (channelOf (data["min"], 0)[0], indexCode (0, 0));
    // 333 * 300 = 99900 is the last sample read; the next step, 100233, would lie beyond the
    // window.
    EXPECT_FLOAT_EQ (channelOf (data["max"], 0)[0], indexCode (0, 333 * 300));
    EXPECT_FLOAT_EQ (channelOf (data["min"], 0)[1], indexCode (0, 99999));
    // Counting starts at the window's own first sample: 99999 + 99900 = 199899, and one more step
    // would pass 200001.
    EXPECT_FLOAT_EQ (channelOf (data["max"], 0)[1], indexCode (0, 99999 + 333 * 300));
}

// The limit is strict: for 100 points 49 samples are raw and 50 are not. A raw answer has one
// element per sample, whatever the count asked for, even a negative one.
TEST (VisualizerData, ARangeShorterThanHalfThePointsIsSentRaw)
{
    struct Case
    {
        int length;
        int numPoints;
        bool micro;
        unsigned numElements;
    };
    for (const auto& c :
         {Case{150, 100, false, 100}, Case{40, 100, true, 40}, Case{20, -5, true, 20},
          Case{49, 100, true, 49}, Case{50, 100, false, 100}})
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples, " << c.numPoints << " points");
        // Each channel and index has its own value, and dividing by 4096 is exact in a float, so
        // the raw samples can be compared without tolerance.
        const auto buffer = bufferOf (
            2, 1000, [] (int channel, int i) { return (float)(channel * 1000 + i) / 4096.0f; });
        const auto data = getVisualizerDataForBuffer (buffer, 10, 10 + c.length, c.numPoints);
        EXPECT_EQ (data["micro"].getBool(), c.micro);
        ASSERT_EQ (data["min"].size(), c.numElements);
        EXPECT_EQ (data["bufferSize"].getInt32(), 1000);
        if (c.micro)
            for (int i = 0; i < c.length; ++i)
                for (int channel = 0; channel < 2; ++channel)
                {
                    // A raw sample stands in both arrays. The offset of 10 shows that reading
                    // begins at the range's start and not at the buffer's.
                    EXPECT_EQ (data["min"][(size_t)i][(size_t)channel].getFloat32(),
                               buffer.getSample (channel, 10 + i));
                    EXPECT_EQ (data["max"][(size_t)i][(size_t)channel].getFloat32(),
                               buffer.getSample (channel, 10 + i));
                }
    }
}

TEST (VisualizerData, MagnitudeKeepsTheSignAndTheFirstOfEqualPeaks)
{
    const auto buffer = bufferOf (2, 4000,
                                  [] (int channel, int i)
                                  { return i == 1000 ? (channel == 0 ? -0.8f : 0.8f) : 0.1f; });
    // Both channels peak at sample 1000 with equal size; channel 0 comes first, so its -0.8 stays
    // and the later 0.8 does not replace it.
    EXPECT_FLOAT_EQ (getVisualizerDataForBuffer (buffer, 0, 0, 10)["mag"].getFloat32(), -0.8f);
    // 40 samples for 100 points are raw, and the range ends long before the peak at 1000.
    EXPECT_FLOAT_EQ (getVisualizerDataForBuffer (buffer, 0, 40, 100)["mag"].getFloat32(), 0.1f)
        << "raw samples count too";
}

TEST (VisualizerData, EmptyAndReversedRangesGiveEmptyWindowsAndReadNothingOutside)
{
    const auto buffer = bufferOf (1, 100, [] (int, int) { return 0.5f; });
    // An empty range has 0 samples: for 8 points that is below the half of 4, so it is raw with no
    // elements; for 1 point the half rounds down to 0, so it becomes one empty window. The start
    // of -50 is moved to 0, which leaves 10 raw samples.
    struct Case
    {
        int start, end, numPoints;
        bool micro;
        unsigned numElements;
    };
    // An end before the start, a start past the buffer, an end equal to the start.
    for (const auto& c :
         {Case{60, 20, 4, false, 4}, Case{500, 600, 4, false, 4}, Case{30, 30, 8, true, 0},
          Case{30, 30, 1, false, 1}, Case{-50, 10, 100, true, 10}})
    {
        SCOPED_TRACE (testing::Message() << c.start << " to " << c.end);
        const auto data = getVisualizerDataForBuffer (buffer, c.start, c.end, c.numPoints);
        EXPECT_EQ (data["micro"].getBool(), c.micro);
        ASSERT_EQ (data["min"].size(), c.numElements);
        if (! c.micro)
        {
            EXPECT_EQ (channelOf (data["min"], 0), std::vector<float> (c.numElements, emptyMin));
            EXPECT_EQ (channelOf (data["max"], 0), std::vector<float> (c.numElements, emptyMax));
            // The magnitude is 0 and does not take over the empty window's marker values.
            EXPECT_EQ (data["mag"].getFloat32(), 0.0f);
        }
    }
}

TEST (VisualizerData, HugeOrNegativePointCountsAnswerEmptyArraysWithoutReadingByThem)
{
    constexpr int maxInt = std::numeric_limits<int>::max();
    constexpr int minInt = std::numeric_limits<int>::min();
    // Long enough that the whole buffer is not sent raw for the counts below.
    const auto buffer = bufferOf (2, 200000, [] (int, int) { return 0.25f; });
    struct Case
    {
        int start, end, numPoints;
    };
    // A reversed range with a huge count; negative counts over ranges too long to send raw,
    // and over a reversed range; a count beyond any screen.
    for (const auto& c :
         {Case{100, 50, maxInt}, Case{0, 0, -1}, Case{0, 0, minInt}, Case{100, 50, -7},
          Case{100, 50, minInt}, Case{0, 0, limits::maxVisualizerPoints + 1}})
    {
        SCOPED_TRACE (testing::Message() << c.numPoints << " points");
        testing::internal::CaptureStderr();
        const auto data = getVisualizerDataForBuffer (buffer, c.start, c.end, c.numPoints);
        // GoogleTest allows one capture of stderr at a time, so it must end before the next case
        // begins one. The captured text is dropped.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ (data["min"].size(), 0u);
        EXPECT_EQ (data["max"].size(), 0u);
        EXPECT_EQ (data["mag"].getFloat32(), 0.0f);
    }

    // The limit itself is still served in full; only the count one above it, tried in the loop, is
    // refused.
    const auto widest = getVisualizerDataForBuffer (buffer, 0, 0, limits::maxVisualizerPoints);
    EXPECT_EQ (widest["min"].size(), (unsigned)limits::maxVisualizerPoints);
}

TEST (VisualizerData, AMonoBufferGivesOneValuePerPoint)
{
    // Even samples are -0.25 and odd ones 0.5, so each window of about 100 samples holds both
    // values.
    const auto buffer = bufferOf (1, 1000, [] (int, int i) { return i % 2 ? 0.5f : -0.25f; });
    const auto data = getVisualizerDataForBuffer (buffer, 0, 0, 10);
    ASSERT_EQ (data["min"].size(), 10u);
    // With a single channel the value still sits in an array of its own.
    EXPECT_EQ (data["min"][0].size(), 1u);
    EXPECT_FLOAT_EQ (data["min"][3][0].getFloat32(), -0.25f);
    EXPECT_FLOAT_EQ (data["max"][3][0].getFloat32(), 0.5f);
}
