#pragma once

#include "engine/model/MappingState.h"

#include <cstdint>
#include <string>

namespace sampler2
{
/** A request to play a mapping state. A plain value: copies share the state. */
struct MappingLoadJob
{
    /** An empty job, for the slots that queued jobs are taken into. */
    MappingLoadJob();

    /** Takes the time stamp. */
    MappingLoadJob (std::string name, MappingState state, bool stopVoicesOnLoad, bool prepareNow);

    MappingState state;
    std::string name;              // handed to the listeners with the job
    bool stopVoicesOnLoad = false; // also gives every point fresh sound data
    bool prepareNow = false;       // prepared, its preloads read, and published by the caller
    std::uint32_t timeStamp = 0;   // juce::Time::getMillisecondCounter() at construction
};
} // namespace sampler2
