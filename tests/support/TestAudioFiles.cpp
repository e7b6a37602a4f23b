#include "TestAudioFiles.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace testing_support
{
std::function<float (int, int)> sine (double frequencyHz, double sampleRate, float amplitude)
{
    return [=] (int, int frame)
    {
        return amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequencyHz *
                                            frame / sampleRate);
    };
}

float frameCodeValue (int channel, int frame)
{
    return (float)(frame % 256 - 128) / 256.0f + (float)channel / 512.0f;
}

std::function<float (int, int)> frameCode() { return frameCodeValue; }

juce::File writeAudioFile (const juce::File& file, const AudioFileSpec& spec)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        throw std::runtime_error ("no audio format for " + file.getFullPathName().toStdString());

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    // FLAC and Ogg Vorbis take a middle quality option; WAV and AIFF have none.
    const auto quality = format->getQualityOptions().isEmpty() ? 0 : 5;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), spec.sampleRate, (unsigned)spec.numChannels,
                                 spec.bitsPerSample, {}, quality));
    if (writer == nullptr)
        throw std::runtime_error ("cannot encode " + file.getFullPathName().toStdString());
    stream.release(); // the writer owns it now

    const auto sample = spec.sample ? spec.sample : sine (440.0, spec.sampleRate);
    constexpr int blockFrames = 4096;
    juce::AudioBuffer<float> block (spec.numChannels, blockFrames);
    for (int done = 0; done < spec.numFrames; done += blockFrames)
    {
        const auto count = std::min (blockFrames, spec.numFrames - done);
        for (int channel = 0; channel < spec.numChannels; ++channel)
            for (int i = 0; i < count; ++i)
                block.setSample (channel, i, sample (channel, done + i));
        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }
    return file;
}
} // namespace testing_support
