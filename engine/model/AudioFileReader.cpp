#include "engine/model/AudioFileReader.h"

#include <cmath>

AudioFileReader::AudioFileReader (std::unique_ptr<juce::AudioFormatReader> fileReader)
    : reader (std::move (fileReader))
{
}

AudioFileReader::~AudioFileReader() = default;

juce::int64 AudioFileReader::getLengthInSamples() const noexcept
{
    return reader != nullptr ? reader->lengthInSamples : 0;
}

double AudioFileReader::getSampleRate() const noexcept
{
    return reader != nullptr ? reader->sampleRate : 0.0;
}

int AudioFileReader::getNumChannels() const noexcept
{
    return reader != nullptr ? (int)reader->numChannels : 0;
}

bool AudioFileReader::read (juce::AudioBuffer<float>& dest, int destStart, int numSamples,
                            juce::int64 fileStart)
{
    const auto fits =
        destStart >= 0 && numSamples > 0 && destStart + numSamples <= dest.getNumSamples();
    jassert (fits || numSamples <= 0);
    if (reader == nullptr || ! fits)
        return false;
    const std::scoped_lock lock (mutex);
    // JUCE fills a stereo buffer from a mono file by copying its channel.
    const auto ok = reader->read (&dest, destStart, numSamples, fileStart, true, true);
    // A float file may hold NaN or infinity, which no gain or envelope makes silent again.
    if (reader->usesFloatingPointData)
        for (int c = 0; c < dest.getNumChannels(); ++c)
        {
            auto* samples = dest.getWritePointer (c, destStart);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
    return ok;
}
