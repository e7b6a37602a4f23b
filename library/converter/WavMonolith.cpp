/*
 * Provides a monolith as a WAV file, copying it block by block when it is not one already. make
 * opens and checks the source first; a WAV is handed back as it is, anything else is encoded into
 * a ReplacementFile that takes the target's place only after the writer has closed and checkCopy
 * has read the result back. Failures throw ConversionError, while a stop request returns nothing.
 */
#include "library/converter/WavMonolith.h"

#include "library/converter/ConversionError.h"
#include "library/converter/ReplacementFile.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace
{
constexpr int copyBitsPerSample = 24;
constexpr int copyStreamBufferBytes = 16384;

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    // A FIFO or device would block the reader: only regular files are opened.
    std::error_code error;
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        throw ConversionError ("the monolith " + quoted (file) + " is not a file");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw ConversionError ("the monolith " + quoted (file) + " is not an audio file");
    if (reader->numChannels < 1 || reader->numChannels > (unsigned)WavMonolith::maxChannels ||
        reader->lengthInSamples < 0)
        throw ConversionError ("the monolith " + quoted (file) + " has an unusable format");
    // A header may claim any length, and reading past the data gives silence: a claim no
    // encoding could hold in the file's bytes would have the copy fill the disk with it.
    if (reader->lengthInSamples / WavMonolith::maxFramesPerFileByte > file.getSize())
        throw ConversionError ("the monolith " + quoted (file) +
                               " claims more frames than it holds");
    return reader;
}

// A WAV header holds the rate as a whole number of hertz.
bool isWritableRate (double rate)
{
    // The range test also keeps the cast of rate to int in checkCopy well defined.
    return std::isfinite (rate) && rate >= 0.0 && rate <= std::numeric_limits<int>::max();
}

// The copy must read back as what was written: a short write shows here at the latest.
void checkCopy (const juce::File& copy, double rate, unsigned channels, juce::int64 frames)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (copy.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != channels || reader->lengthInSamples != frames ||
        reader->bitsPerSample != copyBitsPerSample || (int)reader->sampleRate != (int)rate)
        throw ConversionError ("the WAV copy " + quoted (copy) + " did not read back whole");
    // A header's frame count does not prove the samples are there, so the file size must cover
    // them: 1000 stereo frames need 1000 * 2 * 3 = 6000 bytes, header not counted.
    const auto expectedBytes = frames * channels * (copyBitsPerSample / 8);
    if (copy.getSize() < expectedBytes)
        throw ConversionError ("the WAV copy " + quoted (copy) + " is short");
}
} // namespace

std::optional<WavMonolith> WavMonolith::make (const juce::File& monolith, double setRate,
                                              const std::function<bool()>& stop,
                                              const std::function<void (float)>& progress)
{
    auto reader = openReader (monolith);
    // The extension alone decides, but openReader has already run, so a WAV must pass the same
    // checks. This way out reports no progress.
    if (monolith.hasFileExtension ("wav"))
        return WavMonolith{monolith, reader->sampleRate};

    const auto target = monolith.withFileExtension ("wav");
    // Only a negative setRate selects the source's own rate; NaN compares false here and is
    // refused by the next test.
    const auto rate = setRate < 0.0 ? reader->sampleRate : setRate;
    if (! isWritableRate (rate))
        throw ConversionError ("no WAV file can hold the sample rate " + std::to_string (rate));
    if (! ReplacementFile::canReplace (target))
        throw ConversionError ("the WAV copy " + quoted (target) + " cannot be replaced");
    ReplacementFile copy (target);
    if (! copy.wasCreated())
        throw ConversionError ("no file can be written beside " + quoted (target));

    const auto channels = reader->numChannels;
    const auto length = reader->lengthInSamples;
    {
        // The stream stays in its unique_ptr until a writer exists, because a failed
        // createWriterFor leaves it with the caller. rawStream is kept to ask for its status
        // later.
        auto stream =
            std::make_unique<juce::FileOutputStream> (copy.getFile(), copyStreamBufferBytes);
        if (! stream->openedOk())
            throw ConversionError ("cannot write " + quoted (copy.getFile()));
        auto* rawStream = stream.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            rawStream, rate, juce::AudioChannelSet::canonicalChannelSet ((int)channels),
            copyBitsPerSample, {}, 0));
        if (writer == nullptr)
            throw ConversionError ("no WAV writer for " + quoted (copy.getFile()));
        stream.release(); // the writer owns it now

        progress (0.0f);
        // An empty monolith gets a zero-frame buffer and skips the loop, so the division by length
        // never meets 0.
        juce::AudioBuffer<float> block ((int)channels,
                                        (int)std::min<juce::int64> (blockFrames, length));
        for (juce::int64 done = 0; done < length;)
        {
            if (stop())
                return std::nullopt;
            // The last block may be short: with length at 2.5 times blockFrames, three passes copy
            // a block, a block and half a block, reporting 0.4, 0.8 and 1.
            const auto count = (int)std::min<juce::int64> (blockFrames, length - done);
            if (! reader->read (&block, 0, count, done, true, true))
                throw ConversionError ("cannot read " + quoted (monolith));
            if (! writer->writeFromAudioSampleBuffer (block, 0, count))
                throw ConversionError ("cannot write " + quoted (copy.getFile()));
            done += count;
            progress ((float)((double)done / (double)length));
        }
        // Buffered bytes may reach the disk only here, so a full disk can show up after every
        // block write has succeeded.
        if (! writer->flush() || rawStream->getStatus().failed())
            throw ConversionError ("cannot write " + quoted (copy.getFile()));
    }
    // The scope above has ended, destroying the writer and its stream, so the file is closed
    // before it is reopened and moved.
    checkCopy (copy.getFile(), rate, channels, length);
    if (! copy.replaceTarget())
        throw ConversionError ("cannot replace " + quoted (target));
    // For an empty monolith this is the only report after 0; otherwise 1 is sent a second time,
    // now with the target in place.
    progress (1.0f);
    return WavMonolith{target, reader->sampleRate};
}
