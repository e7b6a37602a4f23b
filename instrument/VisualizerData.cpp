/*
 * Reduces a range of an audio buffer to minimum and maximum envelopes for drawing and packs them
 * into a value for the page. getVisualizerDataForBuffer hands its arguments to reduceForVisualizer
 * and the result to toValue, together with the length of the whole buffer rather than that of the
 * range. A range gives either its raw samples or one window per point; a request for too many
 * points, or for none, gives channels without points. No state is kept between calls.
 */
#include "instrument/VisualizerData.h"

#include <cmath>
#include <cstdint>
#include <iostream>

namespace
{
// An inverted pair: a window that reads no sample keeps a minimum of 999 above a maximum of -999,
// which tells it from silence, where both are 0.
constexpr float emptyWindowMin = 999.0f;
constexpr float emptyWindowMax = -999.0f;
constexpr std::int64_t samplesReadPerWindow = 300;

choc::value::Value pointsOf (const std::vector<std::vector<float>>& channels)
{
    auto points = choc::value::createEmptyArray();
    // The first channel's count stands for the rest, so the channels must be equally long, as
    // reduceForVisualizer makes them. Two channels of two points give [[l0, r0], [l1, r1]].
    const auto numPoints = channels.empty() ? std::size_t (0) : channels.front().size();
    for (std::size_t i = 0; i < numPoints; ++i)
    {
        auto point = choc::value::createEmptyArray();
        for (const auto& channel : channels)
            point.addArrayElement (channel[i]);
        points.addArrayElement (std::move (point));
    }
    return points;
}
} // namespace

choc::value::Value VisualizerData::toValue (int bufferSize) const
{
    return choc::value::createObject ("VisualizerData", "min", pointsOf (min), "max",
                                      pointsOf (max), "mag", mag, "micro", micro, "bufferSize",
                                      bufferSize);
}

VisualizerData reduceForVisualizer (const juce::AudioBuffer<float>& buffer, int start, int end,
                                    int numPoints)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // A start past the buffer's end is kept and makes length negative; the windows then stay empty
    // and no sample is read.
    const int first = std::max (0, start);
    const int last = end < 1 ? numSamples : std::min (end, numSamples);
    const int length = last - first; // cannot overflow: last is 0 to numSamples
    const int half = numPoints / 2;

    VisualizerData data;
    // Compared as unsigned numbers, so a negative length is never sent raw while points are
    // asked for, and a negative point count sends any range raw.
    data.micro = (std::uint32_t)length < (std::uint32_t)half;
    data.min.resize ((std::size_t)numChannels);
    data.max.resize ((std::size_t)numChannels);

    const int numOut = data.micro ? length : numPoints;
    if (numOut <= 0)
        return data;
    // Checked before the channels are sized, so an oversized request allocates no points.
    if (numOut > limits::maxVisualizerPoints)
    {
        std::cerr << "Not sending a waveform of " << numOut << " points: more than "
                  << limits::maxVisualizerPoints << std::endl;
        return data;
    }

    auto examine = [&data] (float sample)
    {
        if (std::abs (sample) > std::abs (data.mag))
            data.mag = sample;
    };

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        auto& mins = data.min[(std::size_t)channel];
        auto& maxs = data.max[(std::size_t)channel];
        mins.resize ((std::size_t)numOut);
        maxs.resize ((std::size_t)numOut);

        if (data.micro)
        {
            for (int i = 0; i < length; ++i)
            {
                const float sample = samples[first + i];
                mins[(std::size_t)i] = maxs[(std::size_t)i] = sample;
                examine (sample);
            }
            continue;
        }

        // In single precision, with the length as unsigned, as the page's drawing expects;
        // the window ends are taken as 64-bit so a huge step cannot overflow them.
        const float step = (float)(std::uint32_t)length / (float)numPoints;
        for (int i = 0; i < numPoints; ++i)
        {
            // With 1000 samples and 100 points, step is 10: point 5 covers samples 49 to 60 and
            // point 6 starts at 59, so a peak at the border shows in both.
            auto from = (std::int64_t)std::trunc ((float)i * step - 1.0f);
            if (from < 1)
                from = 0;
            const auto to = std::min ((std::int64_t)length - 1,
                                      (std::int64_t)std::trunc ((float)(i + 1) * step + 1.0f));
            float lowest = emptyWindowMin;
            float highest = emptyWindowMax;
            if (to > from)
            {
                // Whole division: a window under 600 samples is read in full, while one of 1200
                // has a stride of 4 and reads 300.
                const auto stride = std::max<std::int64_t> (1, (to - from) / samplesReadPerWindow);
                for (auto j = from; j < to; j += stride)
                {
                    const float sample = samples[first + j];
                    lowest = std::min (lowest, sample);
                    highest = std::max (highest, sample);
                    examine (sample);
                }
            }
            mins[(std::size_t)i] = lowest;
            maxs[(std::size_t)i] = highest;
        }
    }
    return data;
}

choc::value::Value getVisualizerDataForBuffer (const juce::AudioBuffer<float>& buffer, int start,
                                               int end, int numPoints)
{
    return reduceForVisualizer (buffer, start, end, numPoints).toValue (buffer.getNumSamples());
}
