#pragma once

#include "engine/render/OfflineRenderer.h"

#include <stdexcept>

namespace quorlin
{
/** A command line the renderer cannot take; the usage goes with it. */
class UsageError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

/** The renderer's command line: MAPPING.sm2 INPUT.mid OUTPUT.wav and its options. */
struct RenderOptions
{
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 768000;
    static constexpr int maxBlockSize = 16384;
    static constexpr double maxTailSeconds = 3600.0;

    juce::File mappingFile, midiFile, outputFile;
    sampler2::OfflineRenderSettings settings;
    bool helpWanted = false;

    /** Plays through the whole instrument processor (its parameters, the mapping's transform
        and the output stage) rather than the bare sampler. */
    bool throughProcessor = false;
    /** The configuration folder the processor reads and writes; none: a temporary one. */
    juce::File configHome;

    /** The arguments after the program's name; an option's value follows it or an "=".
        Relative paths are taken from the current folder. Throws UsageError for a missing or
        extra path, an unknown option, a missing value or a value out of range. */
    static RenderOptions parse (const juce::StringArray& args);

    static juce::String getUsage();
};
} // namespace quorlin
