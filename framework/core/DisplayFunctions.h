#pragma once

#include "framework/core/DisplayValue.h"

namespace palvex::DisplayFunctions
{
// Number notations. Both write a full stop as the decimal separator whatever the locale.

/** Six significant digits, trailing zeros dropped, exponent form for extreme magnitudes. */
juce::String generalNotation (double value);
/** Exactly `decimals` digits after the point; no point at all for 0. */
juce::String fixedNotation (double value, int decimals);
/** The number at the start of the text (white space skipped, rest ignored); 0 when none. */
float readNumber (const juce::String& text);

// Display functions take a value in the parameter's own unit; input functions read typed text
// and never fail (no number reads as 0).

DisplayValue percentDisplay (float fraction);
float percentInput (const juce::String& text);

DisplayValue dbDisplay (float decibels);
float dbInput (const juce::String& text);

DisplayValue timeDisplay (float seconds);
float timeInput (const juce::String& text);

DisplayValue freqDisplay (float hertz);
float freqInput (const juce::String& text);

DisplayValue degreeDisplay (float degrees);
float degreeInput (const juce::String& text);

DisplayValue semitoneDisplay (float semitones);
float semitoneInput (const juce::String& text);

DisplayValue centDisplay (float cents);
float centInput (const juce::String& text);

DisplayValue syncDisplay (float barFraction);
float syncInput (const juce::String& text);

/** A note length as a fraction of a bar, snapped to a power of two: "1/4", "1", "4". */
juce::String fractionString (float barFraction);
} // namespace palvex::DisplayFunctions
