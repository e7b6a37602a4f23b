/*
 * Copies and compares value trees by walking them recursively, so the stack depth follows the
 * nesting depth. Both functions accept null as the void value, at the root and for children alike.
 */
#include "platform/choc/ValueNode.h"

namespace choc::value::detail
{
NodePtr cloneNode (const Node* source)
{
    if (source == nullptr)
        return {};

    auto copy = std::make_unique<Node>();
    copy->kind = source->kind;
    // Copies the whole union, whichever member is in use.
    copy->number = source->number;
    copy->text = source->text;
    copy->names = source->names;
    copy->children.reserve (source->children.size());

    for (auto& child : source->children)
        copy->children.push_back (cloneNode (child.get()));

    return copy;
}

bool nodesEqual (const Node* a, const Node* b) noexcept
{
    // Null and a node of kind empty compare as equal. Past the empty case below, both pointers are
    // known to be non-null.
    const auto kindA = a != nullptr ? a->kind : Kind::empty;
    const auto kindB = b != nullptr ? b->kind : Kind::empty;

    // No numeric conversion takes place: an int32 5 differs from an int64 5.
    if (kindA != kindB)
        return false;

    switch (kindA)
    {
    case Kind::empty:
        return true;
    case Kind::boolean:
        return a->number.boolean == b->number.boolean;
    case Kind::int32:
        return a->number.int32 == b->number.int32;
    case Kind::int64:
        return a->number.int64 == b->number.int64;
    case Kind::float32:
        return a->number.float32 == b->number.float32;
    case Kind::float64:
        return a->number.float64 == b->number.float64;
    case Kind::string:
        return a->text == b->text;
    case Kind::array:
    case Kind::object:
        break;
    }

    // Names are compared by position, so the members a, b and b, a make different objects.
    if (a->text != b->text || a->names != b->names || a->children.size() != b->children.size())
        return false;

    for (size_t i = 0; i < a->children.size(); ++i)
        if (! nodesEqual (a->children[i].get(), b->children[i].get()))
            return false;

    return true;
}
} // namespace choc::value::detail
