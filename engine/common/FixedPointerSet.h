#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace sampler2
{
/** A set of at most Capacity pointers, held inside the set itself, for the audio thread.
    std::unordered_set allocates a node on every insert, whatever its reserved buckets, so
    the voices' sounding sets use this instead; and held in place, the set shares its owner's
    cache lines rather than sending each look at it to a separate allocation. Inserting,
    erasing and copying never allocate; an insert past the capacity is refused. Iteration
    follows insertion order. The sets here hold at most 128 pointers, so linear searches are
    cheap. */
template <typename T, std::size_t Capacity> class FixedPointerSet
{
  public:
    FixedPointerSet() = default;
    FixedPointerSet (const FixedPointerSet&) = delete;
    FixedPointerSet& operator= (const FixedPointerSet&) = delete;

    /** False when the pointer was there already or the set is full. */
    bool insert (T* item) noexcept
    {
        if (contains (item) || count == Capacity)
            return false;
        items[count++] = item;
        return true;
    }

    bool erase (T* item) noexcept
    {
        const auto found = std::find (begin(), end(), item);
        if (found == end())
            return false;
        std::copy (found + 1, end(), items.begin() + (found - begin()));
        --count;
        return true;
    }

    bool contains (const T* item) const noexcept
    {
        return std::find (begin(), end(), item) != end();
    }

    /** Becomes a copy of another set, as far as the capacity reaches. */
    template <std::size_t OtherCapacity>
    void copyFrom (const FixedPointerSet<T, OtherCapacity>& other) noexcept
    {
        count = std::min (other.size(), Capacity);
        std::copy (other.begin(), other.begin() + count, items.begin());
    }

    void clear() noexcept { count = 0; }
    bool empty() const noexcept { return count == 0; }
    std::size_t size() const noexcept { return count; }
    static constexpr std::size_t capacity() noexcept { return Capacity; }

    T* const* begin() const noexcept { return items.data(); }
    T* const* end() const noexcept { return items.data() + count; }

  private:
    std::size_t count = 0;
    std::array<T*, Capacity> items{};
};
} // namespace sampler2
