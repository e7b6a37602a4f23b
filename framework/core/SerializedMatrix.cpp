/*
 * Turns the modulation entries into a choc array of objects, copying each field under its own name
 * and keeping their order; no entries give an empty array.
 */
#include "framework/core/SerializedMatrix.h"

choc::value::Value SerializedMatrix::getState() const
{
    auto state = choc::value::createEmptyArray();
    for (const auto& e : entries)
        state.addArrayElement (choc::value::createObject (
            "ModMatrixEntry", "sourceID", e.sourceID, "targetID", e.targetID, "depth", e.depth,
            "attackMS", e.attackMS, "releaseMS", e.releaseMS, "bipolar", e.bipolar));
    return state;
}
