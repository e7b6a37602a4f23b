#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quorlin
{
/** Writes a 32-bit float WAV file block by block. The audio goes to a temporary file beside
    the target, which replaces the target only when finish() succeeds: a failed render leaves
    any earlier file in place and no half-written one. */
class FloatWavFile
{
  public:
    /** Throws sampler2::RenderError naming the file when it cannot be created. */
    FloatWavFile (const juce::File& target, double sampleRate, int numChannels);

    /** Throws sampler2::RenderError naming the file when the write fails. */
    void write (const juce::AudioBuffer<float>& block);

    /** Completes the file and moves it into place. Throws sampler2::RenderError on failure. */
    void finish();

  private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatWavFile)
};
} // namespace quorlin
