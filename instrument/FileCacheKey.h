#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** A range of one audio file, as the waveform views ask for it. Sample positions count frames
    of the file; the range may start before the file (its first frames are then silence) and
    end after it. */
struct FileCacheKey
{
    juce::File file;
    juce::int64 startSample = 0;
    juce::int64 endSample = 0; // exclusive; 0 asks for the file's end

    /** The full paths compare as text, letter case included, and both ends exactly. */
    bool operator== (const FileCacheKey& other) const noexcept;

    struct Hash
    {
        std::size_t operator() (const FileCacheKey& key) const noexcept;
    };
};
