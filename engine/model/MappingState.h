#pragma once

#include "engine/model/Layer.h"
#include "engine/model/MappingStateOptions.h"
#include "engine/model/SegmentCurve.h"
#include "platform/persistent/flex_vector.h"

#include <string>

namespace sampler2
{
/** What the instrument plays: layers of note groups of sound points, the mapping's velocity
    curve and gain. One immutable, structurally shared value: threads hand it over by copy
    (a few reference counts, no lock), and an edit builds a new value sharing the rest. */
struct MappingState
{
    /** No layers, named "init". */
    MappingState();
    MappingState (immer::flex_vector<Layer> layers, std::string name);

    immer::flex_vector<Layer> layers;
    immer::box<std::string> name;
    immer::box<SegmentCurve> velocityCurve;
    int nextSoundID = 0;
    float gainDB = 0.0f;

    bool operator== (const MappingState&) const = default;

    /** The "Mapping" object, the one JSON form of a mapping (files, presets, the page). */
    choc::value::Value getState (const MappingStateOptions& options = {}) const;

    /** Reads a "Mapping" object; relative sample paths are resolved beside mappingFile when it
        exists. Throws choc::value::Error on a structural fault anywhere: a mapping is read
        whole or not at all. */
    static MappingState fromState (const choc::value::ValueView& state, juce::File mappingFile);
};
} // namespace sampler2
