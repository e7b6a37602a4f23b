#pragma once

#include "platform/persistent/detail/ChunkTree.h"

#include <initializer_list>
#include <iterator>

namespace immer::detail
{
/* What vector and flex_vector share: reading, and the updates that keep the shape of the
   tree. Each update returns a new Derived and leaves this one as it was. */
template <typename Derived, typename T> class VectorBase
{
  public:
    using value_type = T;
    using reference = const T&;
    using const_reference = const T&;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using iterator = typename ChunkTree<T>::Iterator;
    using const_iterator = iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;

    iterator begin() const noexcept { return tree.begin(); }
    iterator end() const noexcept { return tree.end(); }
    reverse_iterator rbegin() const noexcept { return reverse_iterator (end()); }
    reverse_iterator rend() const noexcept { return reverse_iterator (begin()); }

    size_type size() const noexcept { return tree.size(); }
    bool empty() const noexcept { return tree.size() == 0; }

    const T& operator[] (size_type index) const noexcept { return tree[index]; }
    /** Throws std::out_of_range for an index past the end. */
    const T& at (size_type index) const { return tree.at (index); }
    const T& front() const noexcept { return tree[0]; }
    const T& back() const noexcept { return tree[tree.size() - 1]; }

    [[nodiscard]] Derived push_back (T value) const
    {
        return wrap (tree.pushBack (std::move (value)));
    }

    /** Throws std::out_of_range for an index past the end. */
    [[nodiscard]] Derived set (size_type index, T value) const
    {
        return wrap (tree.set (index, std::move (value)));
    }

    /** The element at index replaced by fn (element). Throws std::out_of_range for an index
        past the end; fn's exceptions propagate and leave nothing behind. */
    template <typename Fn> [[nodiscard]] Derived update (size_type index, Fn&& fn) const
    {
        return wrap (tree.update (index, std::forward<Fn> (fn)));
    }

    /** The first min (n, size()) elements. */
    [[nodiscard]] Derived take (size_type n) const { return wrap (tree.take (n)); }

    friend bool operator== (const Derived& a, const Derived& b) { return a.tree == b.tree; }

    VectorBase() noexcept = default;
    VectorBase (std::initializer_list<T> values)
        : tree (ChunkTree<T>::fromRange (values.begin(), values.end()))
    {
    }
    template <std::input_iterator It, std::sentinel_for<It> Sentinel>
    VectorBase (It first, Sentinel last) : tree (ChunkTree<T>::fromRange (first, last))
    {
    }

  protected:
    explicit VectorBase (ChunkTree<T> t) noexcept : tree (std::move (t)) {}

    static Derived wrap (ChunkTree<T> t) noexcept
    {
        Derived result;
        result.tree = std::move (t);
        return result;
    }

    ChunkTree<T> tree;
};

} // namespace immer::detail
