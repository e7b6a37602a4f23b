#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** The WAV file whose regions a converted set's sounds play: the set's monolith itself when it
    is a WAV file, else a 24-bit copy of it written beside it. */
struct WavMonolith
{
    static constexpr int blockFrames = 200000;
    static constexpr int maxChannels = 64;
    static constexpr juce::int64 maxFramesPerFileByte = 65536;

    juce::File file;
    double positionRate = 0.0; // the monolith's own rate, in which the set counts its positions

    /** Returns the monolith when its extension is "wav" in any case. Otherwise re-encodes it
        whole into "<base>.wav", labelled with setRate (the monolith's own rate when setRate is
        below 0), in blocks of blockFrames; progress gets 0, the share done after each block,
        and 1. The copy goes to a fresh sibling that replaces "<base>.wav" only once complete
        and read back whole. Empty when stop() asked to end before a block. Throws
        ConversionError for anything that cannot be read or written. */
    static std::optional<WavMonolith> make (const juce::File& monolith, double setRate,
                                            const std::function<bool()>& stop,
                                            const std::function<void (float)>& progress);
};
