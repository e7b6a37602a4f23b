#pragma once

#include "platform/choc/Value.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace palvex
{
/** Reads one argument of a page call out of the array the page passed, with the value
    library's conversions and a fallback for a value of another kind. Reading a position the
    array lacks throws choc::value::Error "Index out of range". Texts end at their first NUL
    character, as they do once they reach the file system or a juce::String, and numbers that
    are not finite (a text such as "nan" or "inf", a float64 too large for float32) take the
    fallback, so none reaches a parameter, the matrix or a stored setting. */
struct PageArguments
{
    /** The text of a string argument; "" for any other kind. */
    static std::string getText (const choc::value::ValueView& arguments, std::size_t index);
    static juce::String getJuceText (const choc::value::ValueView& arguments, std::size_t index);

    static float getFloat (const choc::value::ValueView& arguments, std::size_t index,
                           float fallback);
    static double getDouble (const choc::value::ValueView& arguments, std::size_t index,
                             double fallback);
    static std::int32_t getInt32 (const choc::value::ValueView& arguments, std::size_t index,
                                  std::int32_t fallback);
    static bool getBool (const choc::value::ValueView& arguments, std::size_t index, bool fallback);

    /** The element itself, for arguments of any kind. */
    static choc::value::ValueView get (const choc::value::ValueView& arguments, std::size_t index);

    /** Whether the array has an element at index (without throwing). */
    static bool has (const choc::value::ValueView& arguments, std::size_t index);
};
} // namespace palvex
