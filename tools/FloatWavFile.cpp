/*
 * Streams rendered audio into a temporary WAV file and swaps it into place at the end. The
 * constructor opens the temporary file, write() is then called once per block while bytesWritten
 * tracks the size against maxBytes, and finish() must come last. If finish() is not reached, the
 * TemporaryFile member deletes its file on destruction, after the writer declared below it has
 * closed it.
 */
#include "tools/FloatWavFile.h"

#include "engine/render/RenderError.h"

namespace quorlin
{
using sampler2::RenderError;

namespace
{
constexpr juce::int64 bytesPerSample = 4;
} // namespace

FloatWavFile::FloatWavFile (const juce::File& targetFile, double rate, int channels,
                            juce::int64 largest)
    : target (targetFile), sampleRate (rate), numChannels (channels), maxBytes (largest),
      temporary (targetFile)
{
    if (target.isDirectory())
        throw RenderError (target, "is a folder");
    // The temporary file is created in this same folder, so a missing folder has to be caught
    // before the stream is opened.
    if (! target.getParentDirectory().isDirectory())
        throw RenderError (target, "cannot be written: its folder does not exist");

    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        throw RenderError (target, "cannot be written: " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    writer.reset (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int)numChannels, 32, {}, 0));
    if (writer == nullptr)
        throw RenderError (target, "cannot be written as a 32-bit float WAV file");
    stream.release(); // the writer owns it now
}

void FloatWavFile::checkLength (const juce::File& target, juce::int64 numFrames, double rate,
                                int channels, juce::int64 largest)
{
    // The 64-bit numFrames comes first, so the whole product is 64-bit. At the default limit,
    // 44100 Hz stereo with 8 bytes a frame fits about 3 h 22 min 54 s.
    const auto bytes = numFrames * channels * bytesPerSample;
    if (bytes <= largest)
        return;
    throw RenderError (target, "the render would be " + describeLength (numFrames, rate) +
                                   " long, " + juce::String ((double)bytes / (1 << 30), 1) +
                                   " GiB: more than the " +
                                   juce::String ((double)largest / (1 << 30), 1) +
                                   " GiB a WAV file holds (is the MIDI file damaged?)");
}

juce::String FloatWavFile::describeLength (juce::int64 numFrames, double rate)
{
    // Rounding to whole seconds before splitting means 59.6 s reads "1 min 00 s", not "60 s". A
    // rate of zero or less gives "0 s" instead of a division by zero.
    const auto seconds = rate > 0.0 ? (juce::int64)std::llround ((double)numFrames / rate) : 0;
    const auto hours = seconds / 3600, minutes = seconds / 60 % 60;
    const auto twoDigits = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    if (hours > 0)
        return juce::String (hours) + " h " + twoDigits (minutes) + " min " +
               twoDigits (seconds % 60) + " s";
    if (minutes > 0)
        return juce::String (minutes) + " min " + twoDigits (seconds % 60) + " s";
    return juce::String (seconds) + " s";
}

void FloatWavFile::write (const juce::AudioBuffer<float>& block)
{
    // Counts with the channel number given to the constructor, so blocks must have that many
    // channels.
    const auto bytes = (juce::int64)block.getNumSamples() * numChannels * bytesPerSample;
    // The check runs before anything is written. Its condition is the one checkLength tests, so
    // the call throws here, and the message gives the length reached with this block.
    if (bytesWritten + bytes > maxBytes)
        checkLength (target, (bytesWritten + bytes) / (numChannels * bytesPerSample), sampleRate,
                     numChannels, maxBytes);
    bytesWritten += bytes;
    if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
        throw RenderError (target, "cannot be written: the write failed (is the disk full?)");
}

// The writer is gone after this, so no write() may follow. It has to be closed before the move, or
// the target could receive an incomplete file.
void FloatWavFile::finish()
{
    writer.reset(); // completes the header and closes the file
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError (target, "cannot be replaced by the rendered file");
}
} // namespace quorlin
