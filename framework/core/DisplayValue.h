#pragma once

#include <juce_core/juce_core.h>

namespace palvex
{
/** A value as the user reads it: the number text and its unit, kept apart because the page
    shows them apart. Hosts get the two joined with no separator. */
struct DisplayValue
{
    juce::String value;
    juce::String suffix;

    juce::String toString() const { return value + suffix; }

    bool operator== (const DisplayValue&) const = default;
};
} // namespace palvex
