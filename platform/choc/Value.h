#pragma once

#include "platform/choc/ValueView.h"

namespace choc::value
{
class Value;

Value createBool (bool);
Value createInt32 (std::int32_t);
Value createInt64 (std::int64_t);
Value createFloat32 (float);
Value createFloat64 (double);
Value createString (std::string_view);
Value createEmptyArray();
Value createObject (std::string_view typeName);

namespace detail
{
template <typename T>
inline constexpr bool isPrimitiveSource =
    std::is_arithmetic_v<T> || std::is_convertible_v<T, std::string_view>;
}

/** A dynamic value that owns its contents: void, bool, int32, int64, float32, float64,
    string, array, or object (a type name and named members in the order they were added).
    Copies are deep. Everything ValueView reads works on a Value too, and a view taken from
    a Value stays valid while the Value lives, also across moves and as it grows. */
class Value : public ValueView
{
  public:
    Value() noexcept = default;
    Value (const Value& other);
    Value (Value&& other) noexcept;
    Value (const ValueView& source);
    ~Value();

    /** Numbers, bools and texts: integers of up to 32 bits become int32, wider ones int64. */
    template <typename T, std::enable_if_t<detail::isPrimitiveSource<T>, int> = 0>
    Value (T primitive) : Value (fromPrimitive (primitive))
    {
    }

    explicit Value (detail::NodePtr root) noexcept;

    Value& operator= (const Value& other);
    Value& operator= (Value&& other) noexcept;
    Value& operator= (const ValueView& source);

    ValueView getView() const noexcept { return ValueView (node); }

    /** Adds a member at the end, or replaces the value of the member of that name where it
        stands. Throws Error "This type is not an object" on anything but an object. */
    void addMember (std::string_view name, Value member);
    void setMember (std::string_view name, Value member) { addMember (name, std::move (member)); }

    /** Throws Error "Invalid type" on anything but an array. */
    void addArrayElement (Value element);

  private:
    detail::NodePtr owned;

    void reset (detail::NodePtr newRoot) noexcept;

    template <typename T> static Value fromPrimitive (T v)
    {
        if constexpr (std::is_null_pointer_v<T>)
            return {};
        else if constexpr (std::is_same_v<T, bool>)
            return createBool (v);
        else if constexpr (std::is_integral_v<T>)
        {
            if constexpr (sizeof (T) < 4 || (sizeof (T) == 4 && std::is_signed_v<T>))
                return createInt32 (static_cast<std::int32_t> (v));
            else
                return createInt64 (static_cast<std::int64_t> (v));
        }
        else if constexpr (std::is_same_v<T, float>)
            return createFloat32 (v);
        else if constexpr (std::is_floating_point_v<T>)
            return createFloat64 (static_cast<double> (v));
        else if constexpr (std::is_pointer_v<T>)
            return createString (v != nullptr ? std::string_view (v) : std::string_view());
        else
            return createString (std::string_view (v));
    }
};

namespace detail
{
inline void addMembers (Value&) {}

template <typename Member, typename... More>
void addMembers (Value& object, std::string_view name, Member&& member, More&&... more)
{
    object.addMember (name, Value (std::forward<Member> (member)));
    addMembers (object, std::forward<More> (more)...);
}
} // namespace detail

/** An object with the given type name and members given as name, value, name, value... */
template <typename... Members>
Value createObject (std::string_view typeName, std::string_view firstName, Members&&... rest)
{
    static_assert (sizeof...(Members) % 2 == 1, "members come as pairs of name and value");
    auto object = createObject (typeName);
    detail::addMembers (object, firstName, std::forward<Members> (rest)...);
    return object;
}
} // namespace choc::value
