#pragma once

#include "engine/model/MappingStateOptions.h"
#include "platform/choc/Value.h"

#include <juce_core/juce_core.h>

namespace sampler2
{
/** One recorded sound: its audio file, the region of the file that belongs to it, where
    playback starts and ends, its loop, and values the page keeps with it. Sample positions
    count frames of the source file. A plain value: every holder owns its copy. */
struct SoundInfo
{
    juce::File sourceFile;
    int sourceStartSample = 0;
    int sourceEndSample = 0; // exclusive; 0 or less: not known yet, completed from the file
    int playbackStartSample = 0;
    int playbackEndSample = 0; // exclusive
    int playbackOffset = 0;
    int loopStartSample = 0;
    int loopEndSample = 0; // exclusive
    int loopCrossfadeSamples = 0;
    float maxSample = 0.0f;
    float rms = 0.0f;
    float detectedPitchHz = 0.0f;
    float detuneSemitones = 0.0f;
    float startOffsetTimeSeconds = 0.0f;
    bool reverse = false;
    bool isMorph = false;
    int loopMode = 0; // 0 no loop, 1 loop with crossfade; other values are kept as they are

    bool operator== (const SoundInfo&) const = default;

    /** The description with its regions in order: playback inside the source, the loop inside
        playback, the crossfade under half the loop. Changes nothing unless the source end is
        known (above 0) and the source start is not negative. */
    static SoundInfo validate (SoundInfo info) noexcept;

    /** A "SoundInfo" object, with the paths the options ask for. */
    choc::value::Value getState (const MappingStateOptions& options) const;

    /** Reads a "SoundInfo" object and validates it. The file is looked for beside
        mappingFile first (when that exists), else taken from the absolute path. Throws
        "This type is not an object" when state is not one. */
    static SoundInfo fromState (const choc::value::ValueView& state, const juce::File& mappingFile);
};
} // namespace sampler2
