#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

namespace sampler2
{
/** A shared pointer that threads load and replace at once, the audio thread included.

    std::atomic<std::shared_ptr> does the same behind a lock bit and fences that
    ThreadSanitizer cannot follow, so it sees neither the pointer's hand-over nor that of the
    data behind it. This one holds a spin lock only to copy or swap the pointer; a replaced
    pointer is released by the thread that replaced it, outside the lock. */
template <typename T> class AtomicSharedPtr
{
  public:
    AtomicSharedPtr() = default;
    explicit AtomicSharedPtr (std::shared_ptr<T> initial) : pointer (std::move (initial)) {}

    std::shared_ptr<T> load() const noexcept
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        return pointer;
    }

    void store (std::shared_ptr<T> next) noexcept { exchange (std::move (next)); }

    /** Returns the pointer replaced. */
    std::shared_ptr<T> exchange (std::shared_ptr<T> next) noexcept
    {
        {
            const juce::SpinLock::ScopedLockType guard (lock);
            std::swap (pointer, next);
        }
        return next;
    }

  private:
    mutable juce::SpinLock lock;
    std::shared_ptr<T> pointer;

    JUCE_DECLARE_NON_COPYABLE (AtomicSharedPtr)
};
} // namespace sampler2
