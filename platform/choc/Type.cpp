/*
 * Looks into a value's node and throws Error where the question does not fit its kind.
 * checkHasElements has to run before children is touched: it also stops a null node, which counts
 * as void.
 */
#include "platform/choc/Type.h"

namespace choc::value
{
namespace detail
{
void checkHasElements (const Node* node)
{
    const auto kind = node != nullptr ? node->kind : Kind::empty;

    // Void and scalar values fail differently: null gives noSubElements, a number or a string
    // invalidType.
    if (kind == Kind::empty)
        throw Error (errors::noSubElements);

    if (kind != Kind::array && kind != Kind::object)
        throw Error (errors::invalidType);
}

const Node* elementAt (const Node* node, std::size_t index)
{
    checkHasElements (node);

    if (index >= node->children.size())
        throw Error (errors::indexOutOfRange);

    return node->children[index].get();
}
} // namespace detail

std::uint32_t Type::getNumElements() const
{
    detail::checkHasElements (node);
    return static_cast<std::uint32_t> (node->children.size());
}

ElementTypeAndOffset Type::getElementTypeAndOffset (std::size_t index) const
{
    return {Type (detail::elementAt (node, index)), index};
}

std::string_view Type::getObjectTypeName() const
{
    if (! isObject())
        throw Error (errors::notAnObject);

    return node->text;
}
} // namespace choc::value
