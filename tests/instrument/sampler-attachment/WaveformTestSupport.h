#pragma once

#include "platform/choc/Json.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace waveform_test
{
/** The argument list of a page call, from the JSON text the page would send. */
inline choc::value::Value pageArguments (const std::string& json)
{
    return choc::json::parse (json);
}

/** A path as a JSON string, for building argument texts. */
inline std::string quoted (const juce::File& file)
{
    return choc::json::getEscapedQuotedString (file.getFullPathName().toStdString());
}

inline std::size_t countOpenFileDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
    return count;
}

/** A buffer whose samples are value (channel, index). */
inline juce::AudioBuffer<float> bufferOf (int numChannels, int numSamples,
                                          const std::function<float (int, int)>& value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, value (c, i));
    return buffer;
}

/** One channel's values of an envelope array ("min" or "max"), point by point. */
inline std::vector<float> channelOf (const choc::value::ValueView& points, int channel)
{
    std::vector<float> values;
    for (std::uint32_t i = 0; i < points.size(); ++i)
        values.push_back (points[i][(std::size_t)channel].getFloat32());
    return values;
}
} // namespace waveform_test
