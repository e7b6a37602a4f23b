/*
 * Converts a whole mapping to and from its JSON object, leaving each layer and the velocity curve
 * to their own getState and fromState. The options go down unchanged through the layers when
 * writing, and the mapping file goes down the same way when reading. Reading fills a local
 * mapping, so an exception from any depth leaves the caller with no half-read value.
 */
#include "engine/model/MappingState.h"

#include "engine/model/NamesExistingFile.h"

#include "engine/model/StateReading.h"

#include <vector>

namespace sampler2
{
MappingState::MappingState() : MappingState ({}, "init") {}

MappingState::MappingState (immer::flex_vector<Layer> mappingLayers, std::string mappingName)
    : layers (std::move (mappingLayers)), name (std::move (mappingName))
{
}

choc::value::Value MappingState::getState (const MappingStateOptions& options) const
{
    auto list = choc::value::createEmptyArray();
    for (const auto& layer : layers)
        list.addArrayElement (layer.getState (options));

    auto state = choc::value::createObject ("Mapping");
    state.addMember ("layers", list);
    state.addMember ("name", *name);
    state.addMember ("nextSoundID", (std::int32_t)nextSoundID);
    state.addMember ("velocityCurve", velocityCurve->getState());
    state.addMember ("gainDB", gainDB);

    // The path depends on where the mapping lives rather than on what it holds, so it is written
    // only on request, and fromState does not read it back.
    const auto& file = options.mappingFile;
    if (options.includeRuntimeInfo && namesExistingFile (file))
        state.addMember ("mappingPath", file.getFullPathName().toStdString());
    return state;
}

MappingState MappingState::fromState (const choc::value::ValueView& state, juce::File mappingFile)
{
    using namespace stateReading;
    requireObject (state);

    MappingState mapping ({}, {});
    std::vector<Layer> list;
    forEachElement (state["layers"], [&] (const choc::value::ValueView& element)
                    { list.push_back (Layer::fromState (element, mappingFile)); });
    mapping.layers = immer::flex_vector<Layer> (list.begin(), list.end());

    mapping.name = readText (state, "name", "mapping");
    mapping.nextSoundID = read (state, "nextSoundID", 0);
    mapping.gainDB = read (state, "gainDB", 0.0f);
    // Without this member the curve stays the default straight line from (0, 0) to (1, 1). A curve
    // that is present but has no segments replaces that line with an empty one.
    if (hasMember (state, "velocityCurve"))
        mapping.velocityCurve = SegmentCurve::fromState (state["velocityCurve"]);
    return mapping;
}
} // namespace sampler2
