/*
 * Converts a note group to and from its serialized object, handing each sound point to
 * SoundPoint's own reader and writer. Reading checks the structure first, then fills a default
 * group, and the points keep their order both ways.
 */
#include "engine/LayerNoteGroup.h"

#include "engine/StateReading.h"

#include <vector>

namespace sampler2
{
LayerNoteGroup LayerNoteGroup::fromState (const choc::value::ValueView& state,
                                          const juce::File& mappingFile)
{
    using namespace stateReading;
    requireObject (state);

    LayerNoteGroup group;
    // A state without this member gives a group with no points, and one without "visible" gives a
    // visible group.
    if (hasMember (state, "soundPoints"))
    {
        std::vector<SoundPoint> points;
        forEachElement (state["soundPoints"], [&] (const choc::value::ValueView& element)
                        { points.push_back (SoundPoint::fromState (element, mappingFile)); });
        group.soundPoints = immer::vector<SoundPoint> (points.begin(), points.end());
    }
    group.visible = read (state, "visible", true);
    return group;
}

choc::value::Value LayerNoteGroup::getState (const MappingStateOptions& options) const
{
    auto points = choc::value::createEmptyArray();
    for (const auto& point : soundPoints)
        points.addArrayElement (point.getState (options));

    auto state = choc::value::createObject ("LayerNoteGroup");
    state.addMember ("soundPoints", points);
    state.addMember ("visible", visible);
    return state;
}
} // namespace sampler2
