/*
 * Builds the page's object for one mapping; the disk is asked only when availability is wanted, so
 * "available" holds for the moment of the call.
 */
#include "library/mappings/MappingDef.h"

namespace sampler2
{
choc::value::Value MappingDef::getState (bool includeAvailability) const
{
    auto state = choc::value::createObject ("MappingDef");
    state.addMember ("path", choc::value::createString (file.getFullPathName().toStdString()));
    state.addMember ("name", choc::value::createString (name));
    if (includeAvailability)
        state.addMember ("available", choc::value::createBool (file.exists()));
    return state;
}
} // namespace sampler2
