#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>

namespace sampler2
{
/** Which event sounds a layer. Stored as its number; numbers not named here are kept. */
enum class LayerType : std::int32_t
{
    noteOn = 0,
    noteOff = 1,
    sustainOn = 2,
    sustainOff = 3,
    noteOn1 = 4,
    none = 5
};

/** The layer-type names the page and the converter of older sets use; two names give 1. */
const std::unordered_map<juce::String, LayerType>& getLayerTypeNames();
} // namespace sampler2
