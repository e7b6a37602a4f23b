/*
 * Turns one element of a page call's argument array into a plain C++ value. The typed readers
 * fetch the element through get, so a missing position throws in each of them, while a value that
 * cannot be converted gives the fallback. For an optional argument, call has first.
 */
#include "framework/webui/PageArguments.h"

#include <cmath>

namespace palvex
{
choc::value::ValueView PageArguments::get (const choc::value::ValueView& arguments,
                                           std::size_t index)
{
    return arguments[index];
}

bool PageArguments::has (const choc::value::ValueView& arguments, std::size_t index)
{
    return arguments.isArray() && index < arguments.size();
}

std::string PageArguments::getText (const choc::value::ValueView& arguments, std::size_t index)
{
    const auto text = get (arguments, index).castToStringView ({});
    // Without a NUL, find gives npos and substr keeps the whole text; "ab", a NUL and "cd" give
    // "ab".
    return std::string (text.substr (0, text.find ('\0')));
}

juce::String PageArguments::getJuceText (const choc::value::ValueView& arguments, std::size_t index)
{
    const auto text = getText (arguments, index);
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

float PageArguments::getFloat (const choc::value::ValueView& arguments, std::size_t index,
                               float fallback)
{
    const auto value = get (arguments, index).castToFloat32 (fallback);
    // 1e300 becomes infinity as a float and gives the fallback here, while getDouble keeps it. The
    // fallback itself is returned unchecked.
    return std::isfinite (value) ? value : fallback;
}

double PageArguments::getDouble (const choc::value::ValueView& arguments, std::size_t index,
                                 double fallback)
{
    const auto value = get (arguments, index).castToFloat64 (fallback);
    return std::isfinite (value) ? value : fallback;
}

std::int32_t PageArguments::getInt32 (const choc::value::ValueView& arguments, std::size_t index,
                                      std::int32_t fallback)
{
    return get (arguments, index).castToInt32 (fallback);
}

bool PageArguments::getBool (const choc::value::ValueView& arguments, std::size_t index,
                             bool fallback)
{
    return get (arguments, index).castToBool (fallback);
}
} // namespace palvex
