#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One decoded range of an audio file. The file is closed once the range is decoded. */
struct FileCacheEntry
{
    /** Up to two channels, the file's first, as floats at full scale +-1. Frame 0 is the
        range's start; the frames after the file's end are not held. */
    juce::AudioBuffer<float> buffer;

    /** The peak magnitude of channel 0 over the whole buffer; 0 when it is empty. */
    float maxSample = 0.0f;

    /** Whether the range was decoded from the file. False for a file that is missing, not
        a regular file or in no known format, and for a range too long to decode: such
        answers are never cached. */
    bool readable = false;
};
