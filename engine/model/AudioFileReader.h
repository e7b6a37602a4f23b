#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>

/** The shared reader of one audio file. Several sounds play from one file and are read on
    the load thread and the stream worker, while a juce::AudioFormatReader serves one thread at
    a time: every read holds this reader's mutex. The mutex lives with the reader, so whoever
    holds the reader (shared) also holds a valid lock, even after the cache has let it go. */
class AudioFileReader
{
  public:
    /** reader may be null: the file's format was known but the file did not open. */
    explicit AudioFileReader (std::unique_ptr<juce::AudioFormatReader> reader);
    virtual ~AudioFileReader();

    virtual void touchSample (int) {}

    bool hasFile() const noexcept { return reader != nullptr; }

    // The reader's shape is fixed once it is open, so these take no lock.
    juce::int64 getLengthInSamples() const noexcept;
    double getSampleRate() const noexcept;
    int getNumChannels() const noexcept;

    /** Reads numSamples frames from the file's frame fileStart into dest at destStart, holding
        the mutex; frames outside the file read as zeros, and so do samples that are not
        finite. False without a file. */
    bool read (juce::AudioBuffer<float>& dest, int destStart, int numSamples,
               juce::int64 fileStart);

    /** Null when the file did not open. Use it only while holding mutex. */
    const std::unique_ptr<juce::AudioFormatReader> reader;
    std::mutex mutex;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileReader)
};
