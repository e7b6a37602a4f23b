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

    /** Takes the time stamp and the next sequence number. */
    MappingLoadJob (std::string name, MappingState state, bool stopVoicesOnLoad, bool prepareNow);

    MappingState state;
    // Boxed, so that a copy made on the audio thread allocates nothing.
    immer::box<std::string> name;  // handed to the listeners with the job
    bool stopVoicesOnLoad = false; // also gives every point fresh sound data
    bool prepareNow = false;       // prepared, its preloads read, and published by the caller
    std::uint32_t timeStamp = 0;   // juce::Time::getMillisecondCounter() at construction
    /** Counts the jobs made, from 1 (an empty job has 0): a job made before the newest one
        published is outdated wherever it still waits, and never published. */
    std::uint64_t sequence = 0;
};
} // namespace sampler2
