#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reads the properties of an older sample set, which are all text, as juce::var converts
    text, with a default for a missing property. Integers wrap as juce::String::getIntValue
    wraps them (without its overflow on the most negative value). */
namespace setPropertyReading
{
juce::String readText (const juce::ValueTree& tree, const juce::Identifier& name,
                       const juce::String& fallback = {});

/** The text's leading integer: blanks, an optional '-', digits; "12.7" gives 12, "true" 0. */
int readInteger (const juce::ValueTree& tree, const juce::Identifier& name, int fallback);

double readDecimal (const juce::ValueTree& tree, const juce::Identifier& name, double fallback);

/** True for a non-zero integer, or "true" or "yes" in any case. */
bool readFlag (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback);

/** The leading integer as getIntValue reads it. */
int leadingInteger (const juce::String& text) noexcept;

/** The integer as C's atoi reads it, limited to the int range. */
int atoiInteger (const juce::String& text) noexcept;
} // namespace setPropertyReading
