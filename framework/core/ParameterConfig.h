#pragma once

#include "framework/core/DisplayValue.h"

#include <functional>
#include <string>
#include <vector>

namespace palvex
{
class Parameter;

/** Finds a parameter by uid while declarations are bound; nullptr when there is none. */
using ParameterLookup = std::function<Parameter*(const juce::String& uid)>;

/** One value range of a parameter with its conversions. A parameter holds one or more and uses
    one at a time. The conversions run on the message thread, except range functions and
    processorConversionFunction, which also run on the audio thread and must not allocate. */
struct ParameterConfig
{
    juce::NormalisableRange<float> range;
    bool discrete = false;
    float defaultValue = 0.0f;
    /** User value to the value the DSP uses; empty means the user value unchanged. */
    std::function<float (float)> processorConversionFunction;
    std::function<DisplayValue (float)> displayFunction;
    std::function<float (const juce::String&)> textToValueFunction;
    std::string name = "default";
    bool reverse = false;
    std::vector<std::string> choices;
    /** The processor re-announces the value of such a parameter when the tempo changes. */
    bool tempoSynced = false;
    /** Set by configs that refer to other parameters (a ratio): called once after every
        declaration of the document is built, to bind them. Throws ParameterDeclarationError
        for a uid it cannot find. */
    std::function<void (const ParameterLookup&)> resolveReferences;
};
} // namespace palvex
