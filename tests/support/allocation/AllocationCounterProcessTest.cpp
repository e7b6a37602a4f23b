/*
 * Checks the counter's totals against known calls: a new and delete pair, the C functions, and a
 * second thread's allocations, which must stay out of the count.
 */
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

using testing_support::countAllocations;

static int* volatile sink = nullptr;

TEST (AllocationCounter, CountsOperatorNewAndDelete)
{
    const auto counts = countAllocations ([] {
        auto* p = new int (3);
        sink = p; // keeps the compiler from eliding the pair
        delete p;
    });
    EXPECT_EQ (counts.allocations, 1);
    EXPECT_EQ (counts.frees, 1);
}

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
TEST (AllocationCounter, CountsTheCAllocationFunctions)
{
    const auto counts = countAllocations (
        []
        {
            void* volatile p = std::malloc (64);
            p = std::realloc (p, 128);
            std::free (p);
        });
    // malloc and realloc count one allocation each, and realloc adds no free, which leaves the one
    // from std::free.
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 1);
}
#endif

TEST (AllocationCounter, CountsOnlyTheCallingThread)
{
    const auto counts = countAllocations (
        []
        {
            std::thread other (
                []
                {
                    for (int i = 0; i < 1000; ++i)
                        auto p = std::make_unique<int> (i);
                });
            other.join();
        });
    // The other thread's loop makes 1000 allocations, so a total below that shows they were left
    // out. The exact cost of starting a thread is the library's affair.
    EXPECT_LT (counts.allocations, 1000) << "only starting the thread allocates on this one";
}
