/*
 * Checks a value's kind before reading it, so that a missing or mistyped text falls back while a
 * wrong container throws.
 */
#include "engine/model/StateReading.h"

namespace stateReading
{
void requireObject (const choc::value::ValueView& value)
{
    if (! value.isObject())
        throw choc::value::Error ("This type is not an object");
}

bool hasMember (const choc::value::ValueView& object, std::string_view key)
{
    // A value that is not an object simply has no members, so readText gives its fallback for it
    // too.
    return object.isObject() && object.hasObjectMember (key);
}

std::string readText (const choc::value::ValueView& object, std::string_view key,
                      std::string fallback)
{
    if (! hasMember (object, key))
        return fallback;
    const auto member = object[key];
    // A number is not turned into text; it gives the fallback.
    return member.isString() ? std::string (member.getString()) : fallback;
}

void forEachElement (const choc::value::ValueView& list,
                     const std::function<void (const choc::value::ValueView&)>& fn)
{
    if (list.isArray())
    {
        for (uint32_t i = 0; i < list.size(); ++i)
            fn (list[i]);
        return;
    }
    // Keys are dropped: {"a": 1, "b": 2} calls fn with 1, then 2. An empty list calls nothing and
    // is no error.
    if (list.isObject())
    {
        for (uint32_t i = 0; i < list.size(); ++i)
            fn (list.getObjectMemberAt (i).value);
        return;
    }
    if (list.isVoid())
        throw choc::value::Error ("This type doesn't have sub-elements");
    throw choc::value::Error ("Invalid type");
}
} // namespace stateReading
