#pragma once

#include "engine/model/ADSRParams.h"
#include "engine/model/LayerNoteGroup.h"
#include "engine/model/LayerType.h"

#include <string>

namespace sampler2
{
/** One layer of a mapping: its note groups and how and when they sound. An immutable value;
    copies share the note groups. */
struct Layer
{
    /** An empty colour draws a random one, "rgb(r,g,b)". */
    Layer (std::string name, std::string color);

    immer::vector<LayerNoteGroup> noteGroups;
    immer::box<std::string> name;
    immer::box<std::string> color; // a CSS colour for the page
    bool visible = true;
    LayerType type = LayerType::noteOn;
    float maxNoteOnTime = 0.0f;
    ADSRParams adsr{0.01f, 0.4f, 1.0f, 0.04f};
    int groupMode = 0;
    bool repitch = true;
    bool useNoteOnVelocity = true;
    float layerGainDB = 0.0f;
    float layerGainPlaybackDB = 0.0f;
    float minVelocityThreshold = 0.0f;
    bool ignoreSustain = false;
    int retriggerMode = 0;

    bool operator== (const Layer&) const = default;

    /** Reads a "Layer" object, every sound point validated. Throws choc::value::Error on a
        structural fault in the layer or anything inside it. */
    static Layer fromState (const choc::value::ValueView& state, juce::File mappingFile);

    choc::value::Value getState (const MappingStateOptions& options) const;

    /** The generator of random colours, one per thread (EngineRandom::forLayerColours):
        mappings are read on several threads at once. Seed it for repeatable colours. */
    static juce::Random& getColourRandom() noexcept;
};
} // namespace sampler2
