/*
 * Builds, copies and changes value trees, with each tree owned by one Value through its root
 * pointer. Reading goes through the raw pointer inherited from ValueView, so constructors and
 * assignments have to keep it equal to the owned root. The create functions make a single root
 * node, and addMember and addArrayElement grow a tree by taking over the root of the value passed
 * in.
 */
#include "platform/choc/Value.h"

namespace choc::value
{
namespace
{
// The caller must fill the union member that matches the kind, because readers choose the member
// by kind alone.
detail::NodePtr makeNode (detail::Kind kind)
{
    auto node = std::make_unique<detail::Node>();
    node->kind = kind;
    return node;
}
} // namespace

Value::Value (const Value& other) : Value (detail::cloneNode (other.node)) {}

// Moving the unique_ptr leaves the raw pointer behind, so it is nulled here; otherwise the source
// would still read a tree it no longer owns.
Value::Value (Value&& other) noexcept : Value (std::move (other.owned)) { other.node = nullptr; }

Value::Value (const ValueView& source) : Value (detail::cloneNode (detail::getNode (source))) {}

Value::Value (detail::NodePtr root) noexcept : owned (std::move (root)) { node = owned.get(); }

Value::~Value() = default;

Value& Value::operator= (const Value& other)
{
    reset (detail::cloneNode (other.node));
    return *this;
}

Value& Value::operator= (Value&& other) noexcept
{
    // On a self-move, reset would hand the tree back, but the next line would null node and the
    // value would read as void.
    if (this != &other)
    {
        reset (std::move (other.owned));
        other.node = nullptr;
    }
    return *this;
}

Value& Value::operator= (const ValueView& source)
{
    // Copied before the old tree goes, since the source may lie inside it.
    reset (detail::cloneNode (detail::getNode (source)));
    return *this;
}

void Value::reset (detail::NodePtr newRoot) noexcept
{
    owned = std::move (newRoot);
    node = owned.get();
}

void Value::addMember (std::string_view name, Value member)
{
    if (! isObject())
        throw Error (errors::notAnObject);

    auto& names = owned->names;
    auto& children = owned->children;

    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
        {
            // Frees the old member tree, which ends any views into it. The name keeps its
            // position.
            children[i] = std::move (member.owned);
            return;
        }
    }

    // Index i in names and in children describes the same member, so both grow together. A void
    // value is stored as a null child.
    names.emplace_back (name);
    children.push_back (std::move (member.owned));
}

void Value::addArrayElement (Value element)
{
    if (! isArray())
        throw Error (errors::invalidType);

    owned->children.push_back (std::move (element.owned));
}

Value createBool (bool v)
{
    auto node = makeNode (detail::Kind::boolean);
    node->number.boolean = v;
    return Value (std::move (node));
}

Value createInt32 (std::int32_t v)
{
    auto node = makeNode (detail::Kind::int32);
    node->number.int32 = v;
    return Value (std::move (node));
}

Value createInt64 (std::int64_t v)
{
    auto node = makeNode (detail::Kind::int64);
    node->number.int64 = v;
    return Value (std::move (node));
}

Value createFloat32 (float v)
{
    auto node = makeNode (detail::Kind::float32);
    node->number.float32 = v;
    return Value (std::move (node));
}

Value createFloat64 (double v)
{
    auto node = makeNode (detail::Kind::float64);
    node->number.float64 = v;
    return Value (std::move (node));
}

Value createString (std::string_view text)
{
    auto node = makeNode (detail::Kind::string);
    node->text = text;
    return Value (std::move (node));
}

Value createEmptyArray() { return Value (makeNode (detail::Kind::array)); }

Value createObject (std::string_view typeName)
{
    auto node = makeNode (detail::Kind::object);
    node->text = typeName;
    return Value (std::move (node));
}
} // namespace choc::value
