#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace immer
{
/** An immutable value on the heap, shared by its copies.

    Copying, moving and destroying never allocate (a copy bumps one atomic count); making a
    box from a value and update allocate. Releasing the last copy destroys the value on the
    releasing thread. A moved-from box still holds its value, so a box is never empty.
*/
template <typename T> class box
{
  public:
    using value_type = T;

    box() : holder (new Holder()) {}
    box (T value) : holder (new Holder (std::move (value))) {}
    box (const box& other) noexcept : holder (other.holder) { retain(); }
    box (box&& other) noexcept : box (other) {}
    box& operator= (const box& other) noexcept
    {
        box copy (other);
        std::swap (holder, copy.holder);
        return *this;
    }
    box& operator= (box&& other) noexcept
    {
        std::swap (holder, other.holder);
        return *this;
    }
    ~box()
    {
        if (holder->owners.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete holder;
    }

    const T& get() const noexcept { return holder->value; }
    operator const T&() const noexcept { return get(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }

    /** A new box holding fn (value); this one is unchanged. */
    template <typename Fn> [[nodiscard]] box update (Fn&& fn) const
    {
        return box (std::invoke (std::forward<Fn> (fn), get()));
    }

    friend bool operator== (const box& a, const box& b)
    {
        return a.holder == b.holder || a.get() == b.get();
    }

    // Without this, comparing with a plain value would first box it (an allocation).
    friend bool operator== (const box& a, const T& b) { return a.get() == b; }

  private:
    struct Holder
    {
        template <typename... Args>
        explicit Holder (Args&&... args) : value (std::forward<Args> (args)...)
        {
        }

        std::atomic<std::size_t> owners{1};
        T value;
    };

    void retain() noexcept { holder->owners.fetch_add (1, std::memory_order_relaxed); }

    Holder* holder;
};

} // namespace immer
