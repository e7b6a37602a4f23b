#pragma once

#include "platform/choc/Value.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace limits
{
/** More points than any screen draws; an answer never holds more, whatever it was asked. */
constexpr int maxVisualizerPoints = 1 << 16;
} // namespace limits

/** The minimum and maximum envelopes of a range of samples, one value per channel and point,
    as the waveform views draw them. */
struct VisualizerData
{
    std::vector<std::vector<float>> min; // [channel][point]
    std::vector<std::vector<float>> max;
    float mag = 0.0f;   // the examined sample farthest from 0, its sign kept
    bool micro = false; // the range was too short to reduce: its raw samples are sent

    /** The object "VisualizerData", points laid out one after another with their channels'
        values together, and bufferSize as the whole buffer's length. */
    choc::value::Value toValue (int bufferSize) const;
};

/** Reduces the samples from start to end (exclusive; an end below 1 stands for the buffer's
    end) to numPoints points, each the minimum and maximum of a window of about
    length / numPoints samples (neighbouring windows overlap by two), reading at most about 300
    samples of a window. A range shorter than half the point count is sent raw. Reads nothing
    outside the buffer, and answers empty arrays where the points would number below 0 or
    more than limits::maxVisualizerPoints. */
VisualizerData reduceForVisualizer (const juce::AudioBuffer<float>& buffer, int start, int end,
                                    int numPoints);

/** The same as the page's object. */
choc::value::Value getVisualizerDataForBuffer (const juce::AudioBuffer<float>& buffer, int start,
                                               int end, int numPoints);
