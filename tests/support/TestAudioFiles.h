#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace testing_support
{
/** What one generated audio file holds. The sample function gives each frame's value per
    channel, from -1 to 1. */
struct AudioFileSpec
{
    double sampleRate = 44100.0;
    int numChannels = 1;
    int bitsPerSample = 16;
    int numFrames = 4410;
    std::function<float (int channel, int frame)> sample;
};

/** A sine of the given frequency, the same on every channel. */
std::function<float (int, int)> sine (double frequencyHz, double sampleRate = 44100.0,
                                      float amplitude = 0.5f);

/** A value that encodes the frame and channel: the frame modulo 256 in steps of 1/256, plus
    1/512 per channel, so a read can be checked for where it came from (compare within 1e-4
    after a 16-bit file). */
std::function<float (int, int)> frameCode();
float frameCodeValue (int channel, int frame);

/** Writes a real audio file through JUCE's writers, the format chosen by the file's extension
    (".wav", ".aif"/".aiff", ".flac", ".ogg"); creates the parent folder. Throws
    std::runtime_error when the file cannot be written. */
juce::File writeAudioFile (const juce::File& file, const AudioFileSpec& spec);

/** Writes a silent 16-bit file's bytes by hand, as a WAV file or (aiff set) an AIFF file, for
    shapes that JUCE's writers refuse: any channel count and sample rate, 0 included. */
juce::File writeHandMadeAudioFile (const juce::File& file, bool aiff, int numChannels,
                                   double sampleRate, int numFrames);
} // namespace testing_support
