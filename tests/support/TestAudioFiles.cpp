/*
 * Makes audio files for tests in two ways: through JUCE's format writers, with samples computed by
 * a function of channel and frame, or byte by byte as a silent 16-bit WAV or AIFF whose header is
 * built here. Failures to create or write a file throw std::runtime_error.
 */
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
    // The value tells where a sample came from: frames step by 1/256 and repeat after 256, and
    // channel 1 lies half a step above channel 0. Frame 300 of channel 1 gives (44 - 128) / 256 +
    // 1 / 512 = -0.326171875. From channel 2 on, values coincide with those of later frames.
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
    // JUCE's output stream appends to a file that exists, so an old one has to go first.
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
    // Released only after the null check: when no writer is made, the stream still belongs to the
    // unique_ptr, which deletes it.
    stream.release(); // the writer owns it now

    const auto sample = spec.sample ? spec.sample : sine (440.0, spec.sampleRate);
    constexpr int blockFrames = 4096;
    juce::AudioBuffer<float> block (spec.numChannels, blockFrames);
    for (int done = 0; done < spec.numFrames; done += blockFrames)
    {
        // The last block may be shorter: 10000 frames are written as 4096, 4096 and 1808.
        const auto count = std::min (blockFrames, spec.numFrames - done);
        for (int channel = 0; channel < spec.numChannels; ++channel)
            for (int i = 0; i < count; ++i)
                block.setSample (channel, i, sample (channel, done + i));
        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }
    return file;
}
juce::File writeHandMadeAudioFile (const juce::File& file, bool aiff, int numChannels,
                                   double sampleRate, int numFrames)
{
    // Two bytes for each sample: 2 channels of 100 frames make 400 bytes.
    const auto dataBytes = (juce::uint32)numChannels * 2u * (juce::uint32)numFrames;
    juce::MemoryOutputStream out;
    if (! aiff)
    {
        out.write ("RIFF", 4);
        // The size leaves out the 8 bytes of "RIFF" and itself: "WAVE", the fmt chunk and the data
        // header make 36, so 400 data bytes give 436 in a file of 444.
        out.writeInt ((int)(4 + 8 + 16 + 8 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort ((short)numChannels);
        out.writeInt ((int)sampleRate);
        out.writeInt ((int)(sampleRate * numChannels * 2));
        out.writeShort ((short)(numChannels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int)dataBytes);
    }
    else
    {
        out.write ("FORM", 4);
        // Here "AIFF", the COMM chunk and the SSND header with its two leading fields make 46
        // before the samples.
        out.writeIntBigEndian ((int)(4 + 8 + 18 + 8 + 8 + dataBytes));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short)numChannels);
        out.writeIntBigEndian (numFrames);
        out.writeShortBigEndian (16);
        // The rate as an 80-bit extended float: exponent, then a 64-bit mantissa.
        int exponent = 0;
        // frexp gives a mantissa from 0.5 up to below 1, so scaling by 2^64 sets the top bit, as
        // the format's explicit leading one needs. 48000 is 0.732421875 * 2^16, which stores the
        // exponent as 16398. The cast goes through uint64 because the result is beyond int64's
        // range. A rate of 0 or less is written as all zeros.
        const auto mantissa = sampleRate > 0.0 ? std::frexp (sampleRate, &exponent) : 0.0;
        out.writeShortBigEndian ((short)(sampleRate > 0.0 ? 16382 + exponent : 0));
        out.writeInt64BigEndian ((juce::int64) (juce::uint64)std::ldexp (mantissa, 64));
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int)(8 + dataBytes));
        // The chunk's offset and block size, the 8 bytes added to dataBytes in its length.
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    out.writeRepeatedByte (0, dataBytes);
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (out.getData(), out.getDataSize()))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}
} // namespace testing_support
