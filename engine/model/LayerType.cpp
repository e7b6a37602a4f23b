/*
 * Holds the fixed table from layer-type names to types, which serves look-up by name only, since
 * noteOff has two names.
 */
#include "engine/model/LayerType.h"

namespace sampler2
{
const std::unordered_map<juce::String, LayerType>& getLayerTypeNames()
{
    // Built once on the first call, which C++ makes thread-safe, so the returned reference stays
    // valid afterwards.
    static const std::unordered_map<juce::String, LayerType> names{
        {"Note On", LayerType::noteOn},
        {"Note Off", LayerType::noteOff},
        {"Note Off (No Sustain)", LayerType::noteOff},
        {"Sustain On", LayerType::sustainOn},
        {"Sustain Off", LayerType::sustainOff},
        {"Note On (1)", LayerType::noteOn1},
        {"None", LayerType::none},
    };
    return names;
}
} // namespace sampler2
