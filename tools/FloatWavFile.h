#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quorlin
{
/** Writes a 32-bit float WAV file block by block. The audio goes to a temporary file beside
    the target, which replaces the target only when finish() succeeds: a failed render leaves
    any earlier file in place and no half-written one.

    A WAV file's sizes are 32-bit: it holds at most maxDataBytes of audio, and a write past
    that fails rather than leave a file whose sizes have wrapped round. */
class FloatWavFile
{
  public:
    /** What a WAV file's 32-bit sizes leave room for, its header aside. */
    static constexpr juce::int64 maxDataBytes = 0xffffffffLL - 4096;

    /** Throws sampler2::RenderError naming the file when it cannot be created. A test may
        lower the largest amount of audio. */
    FloatWavFile (const juce::File& target, double sampleRate, int numChannels,
                  juce::int64 maxBytes = maxDataBytes);

    /** Throws sampler2::RenderError naming the file and the length when numFrames would not
        fit in a WAV file; called before rendering, so nothing is rendered in vain. */
    static void checkLength (const juce::File& target, juce::int64 numFrames, double sampleRate,
                             int numChannels, juce::int64 maxBytes = maxDataBytes);

    /** The length as hours, minutes and seconds: "4 h 30 min 05 s", "2 min 10 s". */
    static juce::String describeLength (juce::int64 numFrames, double sampleRate);

    /** Throws sampler2::RenderError naming the file when the write fails, or when the block
        would take the file past its largest size. */
    void write (const juce::AudioBuffer<float>& block);

    /** Completes the file and moves it into place. Throws sampler2::RenderError on failure. */
    void finish();

  private:
    juce::File target;
    double sampleRate;
    int numChannels;
    juce::int64 maxBytes, bytesWritten = 0;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatWavFile)
};
} // namespace quorlin
