#pragma once

#include "platform/choc/Value.h"

#include <functional>
#include <string>
#include <string_view>

/** Reading the engine's JSON forms leniently: every single value has a default and is
    converted where it can be; only a part that must be an object or a list and is not fails,
    with the value library's own error. */
namespace stateReading
{
/** Throws "This type is not an object" unless value is an object. */
void requireObject (const choc::value::ValueView& value);

/** Whether object has the member at all; a JSON null counts as present. */
bool hasMember (const choc::value::ValueView& object, std::string_view key);

/** The member converted to T, or fallback when it is missing or does not convert. */
template <typename T>
T read (const choc::value::ValueView& object, std::string_view key, T fallback)
{
    if (! hasMember (object, key))
        return fallback;
    return object[key].getWithDefault<T> (std::move (fallback));
}

/** The member when it is a string, else fallback (an empty string stays empty). */
std::string readText (const choc::value::ValueView& object, std::string_view key,
                      std::string fallback);

/** Calls fn with every element of a list: an array's elements, or an object's member values
    in member order. A missing or null list throws "This type doesn't have sub-elements"; a
    single number, flag or text throws "Invalid type". */
void forEachElement (const choc::value::ValueView& list,
                     const std::function<void (const choc::value::ValueView&)>& fn);
} // namespace stateReading
