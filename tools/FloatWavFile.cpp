#include "tools/FloatWavFile.h"

#include "engine/render/RenderError.h"

namespace quorlin
{
using sampler2::RenderError;

FloatWavFile::FloatWavFile (const juce::File& targetFile, double sampleRate, int numChannels)
    : target (targetFile), temporary (targetFile)
{
    if (target.isDirectory())
        throw RenderError (target, "is a folder");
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

void FloatWavFile::write (const juce::AudioBuffer<float>& block)
{
    if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
        throw RenderError (target, "cannot be written: the write failed (is the disk full?)");
}

void FloatWavFile::finish()
{
    writer.reset(); // completes the header and closes the file
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError (target, "cannot be replaced by the rendered file");
}
} // namespace quorlin
