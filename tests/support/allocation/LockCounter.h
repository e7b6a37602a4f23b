#pragma once

namespace testing_support
{
/** Counts the calling thread's mutex locks (pthread_mutex_lock, which std::mutex and
    juce::CriticalSection take) while it lives.

    Only programs that link the allocation-counter library (the *ProcessTest programs) count;
    under ThreadSanitizer, which owns the lock functions itself, nothing is counted and
    isAvailable() says so. */
class ScopedLockCounter
{
  public:
    ScopedLockCounter() noexcept;
    ~ScopedLockCounter() noexcept;

    long locks() const noexcept;

    static bool isAvailable() noexcept;

    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

  private:
    long atStart;
};
} // namespace testing_support
