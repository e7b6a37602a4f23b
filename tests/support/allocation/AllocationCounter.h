#pragma once

#include <thread>

namespace testing_support
{
struct AllocationCounts
{
    long allocations = 0;
    long frees = 0;
};

/** Counts the calling thread's calls of the global allocation functions while it lives.

    Only programs that link the allocation-counter library (the *ProcessTest programs) replace
    operator new and delete; counting is per thread, so a test can count just the thread that
    plays the audio thread's role.
*/
class ScopedAllocationCounter
{
  public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    AllocationCounts counts() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

  private:
    AllocationCounts atStart;
};

template <typename Fn> AllocationCounts countAllocations (Fn&& fn)
{
    ScopedAllocationCounter counter;
    fn();
    return counter.counts();
}

/** Runs fn on a new thread, as the audio thread, and counts only that thread. */
template <typename Fn> AllocationCounts countAllocationsOnNewThread (Fn&& fn)
{
    AllocationCounts counts;
    std::thread thread (
        [&]
        {
            ScopedAllocationCounter counter;
            fn();
            counts = counter.counts();
        });
    thread.join();
    return counts;
}
} // namespace testing_support
