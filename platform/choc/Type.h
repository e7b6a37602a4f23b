#pragma once

#include "platform/choc/Error.h"
#include "platform/choc/ValueNode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace choc::value
{
struct ElementTypeAndOffset;

/** Describes the kind of a value and, for arrays and objects, what they hold. A Type taken
    from a value refers to it, so it stays valid as long as that value does. */
class Type
{
  public:
    Type() noexcept = default;

    bool isVoid() const noexcept { return kind() == detail::Kind::empty; }
    bool isBool() const noexcept { return kind() == detail::Kind::boolean; }
    bool isInt32() const noexcept { return kind() == detail::Kind::int32; }
    bool isInt64() const noexcept { return kind() == detail::Kind::int64; }
    bool isInt() const noexcept { return isInt32() || isInt64(); }
    bool isFloat32() const noexcept { return kind() == detail::Kind::float32; }
    bool isFloat64() const noexcept { return kind() == detail::Kind::float64; }
    bool isFloat() const noexcept { return isFloat32() || isFloat64(); }
    bool isString() const noexcept { return kind() == detail::Kind::string; }
    bool isArray() const noexcept { return kind() == detail::Kind::array; }
    bool isObject() const noexcept { return kind() == detail::Kind::object; }
    bool isPrimitive() const noexcept { return isBool() || isInt() || isFloat(); }

    /** The number of array elements or object members. Throws Error for any other kind. */
    std::uint32_t getNumElements() const;

    /** The type of element (or member) `index` and its position. Throws Error "Index out of
        range" past the end, and the errors of getNumElements for a value without elements. */
    ElementTypeAndOffset getElementTypeAndOffset (std::size_t index) const;

    /** Throws Error "This type is not an object" for a non-object. */
    std::string_view getObjectTypeName() const;

  private:
    friend class ValueView;

    explicit Type (const detail::Node* n) noexcept : node (n) {}

    detail::Kind kind() const noexcept
    {
        return node != nullptr ? node->kind : detail::Kind::empty;
    }

    const detail::Node* node = nullptr;
};

struct ElementTypeAndOffset
{
    Type elementType;
    std::size_t offset = 0; // elements are kept apart here, so this is the element's index
};

namespace detail
{
/** Throws the error for taking elements out of `node` unless it is an array or an object. */
void checkHasElements (const Node* node);
const Node* elementAt (const Node* node, std::size_t index);
} // namespace detail
} // namespace choc::value
