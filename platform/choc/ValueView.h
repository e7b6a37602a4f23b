#pragma once

#include "platform/choc/Type.h"

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace choc::value
{
class ValueView;
struct MemberNameAndValue;

namespace detail
{
/** For code of this library that walks the tree itself, such as the JSON writer. */
const Node* getNode (const ValueView&) noexcept;
} // namespace detail

/** Read access to a value, or to a part of one, owned elsewhere: a view stays valid as long
    as the Value it looks into, also while that Value grows. A default view is void.

    Errors: taking the size, the elements or an element of a void value throws Error "This
    type doesn't have sub-elements", of a number, bool or string "Invalid type"; an index past
    the end "Index out of range"; object access on a non-object "This type is not an object";
    getString on a non-string "Value is not a string". */
class ValueView
{
  public:
    ValueView() noexcept = default;

    Type getType() const noexcept { return Type (node); }

    bool isVoid() const noexcept { return getType().isVoid(); }
    bool isBool() const noexcept { return getType().isBool(); }
    bool isInt32() const noexcept { return getType().isInt32(); }
    bool isInt64() const noexcept { return getType().isInt64(); }
    bool isInt() const noexcept { return getType().isInt(); }
    bool isFloat32() const noexcept { return getType().isFloat32(); }
    bool isFloat64() const noexcept { return getType().isFloat64(); }
    bool isFloat() const noexcept { return getType().isFloat(); }
    bool isString() const noexcept { return getType().isString(); }
    bool isArray() const noexcept { return getType().isArray(); }
    bool isObject() const noexcept { return getType().isObject(); }
    bool isPrimitive() const noexcept { return getType().isPrimitive(); }

    /** Exact reads: each throws Error "Invalid type" unless the value has that type
        (getString: "Value is not a string"). */
    bool getBool() const;
    std::int32_t getInt32() const;
    std::int64_t getInt64() const;
    float getFloat32() const;
    double getFloat64() const;
    const std::string& getString() const;

    template <typename T> T get() const;

    /** Lenient reads. Numbers and bools convert into each other (a bool as 0 or 1, a float
        to an integer by truncation toward zero, an int64 to an int32 by its low 32 bits);
        text gives its leading number, and a bool also true for the text "true"; a string
        is read only from a string. Anything that does not convert gives the fallback. */
    template <typename T> T castToType (T fallback) const;
    std::string castToType (const char* fallback) const;

    /** The same conversions as castToType. */
    template <typename T> T getWithDefault (T fallback) const
    {
        return castToType<T> (std::move (fallback));
    }
    std::string getWithDefault (const char* fallback) const { return castToType (fallback); }

    std::int32_t castToInt32 (std::int32_t fallback) const noexcept;
    std::int64_t castToInt64 (std::int64_t fallback) const noexcept;
    float castToFloat32 (float fallback) const noexcept;
    double castToFloat64 (double fallback) const noexcept;
    bool castToBool (bool fallback) const noexcept;
    std::string_view castToStringView (std::string_view fallback) const noexcept;

    /** The number of array elements or object members. */
    std::uint32_t size() const;

    /** An array's element, or an object's member value, by position. */
    ValueView operator[] (std::size_t index) const;

    /** An object's member by name; void when the object has none of that name. */
    ValueView operator[] (std::string_view name) const;

    bool hasObjectMember (std::string_view name) const;
    std::string_view getObjectTypeName() const;
    MemberNameAndValue getObjectMemberAt (std::size_t index) const;

    /** Walks an array's elements, or an object's member values in order. */
    class Iterator
    {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ValueView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ValueView;

        Iterator() noexcept = default;

        ValueView operator*() const noexcept { return ValueView (position->get()); }
        Iterator& operator++() noexcept
        {
            ++position;
            return *this;
        }
        Iterator operator++ (int) noexcept
        {
            auto old = *this;
            ++position;
            return old;
        }
        bool operator== (const Iterator& other) const noexcept = default;

      private:
        friend class ValueView;
        explicit Iterator (const detail::NodePtr* p) noexcept : position (p) {}
        const detail::NodePtr* position = nullptr;
    };

    Iterator begin() const;
    Iterator end() const;

    /** Deep comparison: kinds, numbers, texts, type names and members in order. */
    bool operator== (const ValueView& other) const noexcept;

  protected:
    explicit ValueView (const detail::Node* n) noexcept : node (n) {}

    const detail::Node* node = nullptr;

    friend class Value;
    friend const detail::Node* detail::getNode (const ValueView&) noexcept;
};

struct MemberNameAndValue
{
    std::string_view name;
    ValueView value;
};

inline const detail::Node* detail::getNode (const ValueView& view) noexcept { return view.node; }

template <typename T> T ValueView::get() const
{
    if constexpr (std::is_same_v<T, bool>)
        return getBool();
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return getInt32();
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long>)
        return static_cast<T> (getInt64());
    else if constexpr (std::is_same_v<T, float>)
        return getFloat32();
    else if constexpr (std::is_same_v<T, double>)
        return getFloat64();
    else if constexpr (std::is_same_v<T, std::string>)
        return getString();
    else if constexpr (std::is_same_v<T, std::string_view>)
        return std::string_view (getString());
    else
        static_assert (! sizeof (T), "no such value type");
}

template <typename T> T ValueView::castToType (T fallback) const
{
    if constexpr (std::is_same_v<T, bool>)
        return castToBool (fallback);
    else if constexpr (std::is_integral_v<T>)
    {
        if constexpr (sizeof (T) < 4 || (sizeof (T) == 4 && std::is_signed_v<T>))
            return static_cast<T> (castToInt32 (static_cast<std::int32_t> (fallback)));
        else
            return static_cast<T> (castToInt64 (static_cast<std::int64_t> (fallback)));
    }
    else if constexpr (std::is_same_v<T, float>)
        return castToFloat32 (fallback);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T> (castToFloat64 (static_cast<double> (fallback)));
    else if constexpr (std::is_same_v<T, std::string>)
        return isString() ? node->text : std::move (fallback);
    else if constexpr (std::is_same_v<T, std::string_view>)
        return castToStringView (fallback);
    else
        static_assert (! sizeof (T), "no conversion to this type");
}
} // namespace choc::value
