#pragma once

#include "engine/SoundPoint.h"
#include "platform/persistent/vector.h"

namespace sampler2
{
/** The sound points of a layer among which a note chooses. */
struct LayerNoteGroup
{
    immer::vector<SoundPoint> soundPoints;
    bool visible = true;

    bool operator== (const LayerNoteGroup&) const = default;

    /** Reads a "LayerNoteGroup" object; throws choc::value::Error on a structural fault. */
    static LayerNoteGroup fromState (const choc::value::ValueView& state,
                                     const juce::File& mappingFile);

    choc::value::Value getState (const MappingStateOptions& options) const;
};
} // namespace sampler2
