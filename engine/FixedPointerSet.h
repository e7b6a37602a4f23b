#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sampler2
{
/** A set of pointers with room fixed at construction, for the audio thread.

    std::unordered_set allocates a node on every insert, whatever its reserved buckets, so
    the voices' sounding sets use this instead. Inserting, erasing and copying within the
    capacity never allocate; an insert past it is refused. Iteration follows insertion
    order. The sets here hold at most 128 pointers, so linear searches are cheap. */
template <typename T> class FixedPointerSet
{
  public:
    explicit FixedPointerSet (std::size_t capacity) { items.reserve (capacity); }

    FixedPointerSet (const FixedPointerSet&) = delete;
    FixedPointerSet& operator= (const FixedPointerSet&) = delete;

    /** False when the pointer was there already or the set is full. */
    bool insert (T* item) noexcept
    {
        if (contains (item) || items.size() == items.capacity())
            return false;
        items.push_back (item); // within the reserved capacity: no allocation
        return true;
    }

    bool erase (T* item) noexcept
    {
        const auto found = std::find (items.begin(), items.end(), item);
        if (found == items.end())
            return false;
        items.erase (found);
        return true;
    }

    bool contains (const T* item) const noexcept
    {
        return std::find (items.begin(), items.end(), item) != items.end();
    }

    /** Becomes a copy of other, as far as the capacity reaches. */
    void copyFrom (const FixedPointerSet& other) noexcept
    {
        const auto count = std::min (other.items.size(), items.capacity());
        items.assign (other.items.begin(), other.items.begin() + (std::ptrdiff_t)count);
    }

    void clear() noexcept { items.clear(); }

    bool empty() const noexcept { return items.empty(); }
    std::size_t size() const noexcept { return items.size(); }
    std::size_t capacity() const noexcept { return items.capacity(); }

    T* const* begin() const noexcept { return items.data(); }
    T* const* end() const noexcept { return items.data() + items.size(); }

  private:
    std::vector<T*> items;
};
} // namespace sampler2
