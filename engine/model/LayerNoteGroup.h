#pragma once

#include "engine/model/SoundPoint.h"
#include "platform/persistent/vector.h"

#include <optional>
#include <utility>

namespace sampler2
{
/** The sound points of a layer among which a note chooses. */
struct LayerNoteGroup
{
    immer::vector<SoundPoint> soundPoints;
    bool visible = true;

    bool operator== (const LayerNoteGroup&) const = default;

    /** The loaded sound point that best fits a note, with its score (lower is better): pitch
        distance from note - tone, where a semitone weighs 10/127 of velocity, plus velocity
        distance. A point at or above that pitch always wins over one below it; ties keep the
        earlier point. Points whose preload does not cover the repitch are skipped. Runs at
        note start on the audio thread: one pass, no allocation beyond the returned copy. */
    std::optional<std::pair<SoundPoint, float>> getBestSound (int note, float tone,
                                                              float velocity) const noexcept;

    /** Reads a "LayerNoteGroup" object; throws choc::value::Error on a structural fault. */
    static LayerNoteGroup fromState (const choc::value::ValueView& state,
                                     const juce::File& mappingFile);

    choc::value::Value getState (const MappingStateOptions& options) const;
};
} // namespace sampler2
