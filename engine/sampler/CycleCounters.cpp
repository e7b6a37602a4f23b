/*
 * Keeps one rotating count per layer, which both the group and the sound step advance. A layer
 * index out of range gives 0 and changes nothing.
 */
#include "engine/sampler/CycleCounters.h"

#include <limits>

namespace sampler2
{
CycleCounters::CycleCounters() { makeCountersFor (initialLayers); }

void CycleCounters::makeCountersFor (int numLayers)
{
    if (covers (numLayers))
        return;
    counters.resize ((size_t)numLayers, 0);
    numCounters = numLayers;
}

int CycleCounters::nextGroup (int layerIndex, int numGroups) noexcept
{
    if (numGroups <= 1)
        return 0;
    if (layerIndex < 0 || layerIndex >= numCounters.load())
        return 0;
    auto& counter = counters[(size_t)layerIndex];
    // From a count of 0, three groups give 1, 2, 0. The modulo also brings a larger count from
    // nextSound back into range.
    counter = (counter + 1) % numGroups;
    return counter;
}

int CycleCounters::nextSound (int layerIndex) noexcept
{
    if (layerIndex < 0 || layerIndex >= numCounters.load())
        return 0;
    auto& counter = counters[(size_t)layerIndex];
    // Wraps to 0 before the increment could overflow.
    counter = counter == std::numeric_limits<int>::max() ? 0 : counter + 1;
    return counter;
}

int CycleCounters::get (int layerIndex) const noexcept
{
    if (layerIndex < 0 || layerIndex >= numCounters.load())
        return 0;
    return counters[(size_t)layerIndex];
}
} // namespace sampler2
