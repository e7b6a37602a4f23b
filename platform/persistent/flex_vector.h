#pragma once

#include "platform/persistent/vector.h"

namespace immer
{
/** An immutable vector that also joins, splits and inserts; every update returns a new one.

    Everything said of immer::vector holds. In addition operator+, insert, erase, push_front
    and drop allocate: they share every chunk away from the cut and rebuild the index above
    the chunks, O(n / 32). A vector converts to a flex_vector without copying anything.
*/
template <typename T> class flex_vector : public detail::VectorBase<flex_vector<T>, T>
{
    using Base = detail::VectorBase<flex_vector<T>, T>;
    using Tree = detail::ChunkTree<T>;

  public:
    using typename Base::size_type;

    using Base::Base; // from an initializer list, or from iterators
    flex_vector() noexcept = default;
    flex_vector (const vector<T>& from) noexcept : Base (from.tree) {}

    [[nodiscard]] flex_vector push_front (T value) const { return insert (0, std::move (value)); }

    /** value placed before the element at index; index may be size(). Throws
        std::out_of_range for an index past that. */
    [[nodiscard]] flex_vector insert (size_type index, T value) const
    {
        return Base::wrap (this->tree.insert (index, std::move (value)));
    }

    /** Throws std::out_of_range for an index past the end. */
    [[nodiscard]] flex_vector erase (size_type index) const
    {
        if (index >= this->size())
            throw std::out_of_range ("erase: index past the end");
        return erase (index, index + 1);
    }

    /** Without the elements [first, last). Throws std::out_of_range unless
        first <= last <= size(). */
    [[nodiscard]] flex_vector erase (size_type first, size_type last) const
    {
        return Base::wrap (this->tree.erase (first, last));
    }

    /** Without the first min (n, size()) elements. */
    [[nodiscard]] flex_vector drop (size_type n) const { return Base::wrap (this->tree.drop (n)); }

    friend flex_vector operator+ (const flex_vector& left, const flex_vector& right)
    {
        return Base::wrap (Tree::concat (left.tree, right.tree));
    }
};

} // namespace immer
