/*
 * Replaces the global operator new and delete and, where enabled, the C allocation functions with
 * versions that count a call and then hand it to the real allocator. Each thread has its own depth
 * and totals, and a call is added only while a ScopedAllocationCounter lives on that thread. The
 * counter notes the totals when it starts and reports the difference, so nothing is reset and
 * counters may nest. The operators use the raw functions below, not the replaced malloc, so one
 * new counts once.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Outside the sanitizer builds (which own malloc themselves) the C allocation functions are
// replaced too, so a lock-free queue growing with std::malloc on the audio thread is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORLIN_COUNT_C_ALLOCATIONS 0
#else
#define QUORLIN_COUNT_C_ALLOCATIONS 1
#endif

namespace
{
// Plain integers with constant initialisers: malloc may run very early in a thread's life, so
// these must need no construction of their own.
thread_local int countingDepth = 0;
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

inline void countAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationCount;
}

inline void countFree (void* p) noexcept
{
    // Freeing null does nothing and is not counted.
    if (countingDepth > 0 && p != nullptr)
        ++freeCount;
}
} // namespace

#if QUORLIN_COUNT_C_ALLOCATIONS
extern "C"
{
    // glibc's own entry points. The replacements must call these, since calling malloc or free
    // from here would come back into the replacement without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Counts as one allocation and no free, even when the block moves.
        countAllocation();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        countFree (p);
        __libc_free (p);
    }
}

namespace
{
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign (alignment, size);
}
void rawFree (void* p) noexcept { __libc_free (p); }
} // namespace
#else
namespace
{
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    // std::aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 17
    // bytes at alignment 16 become 32.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
void rawFree (void* p) noexcept { std::free (p); }
} // namespace
#endif

namespace
{
void* allocate (std::size_t size)
{
    countAllocation();
    // operator new must return a real pointer even for size 0, while malloc (0) may return null,
    // which would be taken for a failure here.
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* p = rawAllocateAligned ((std::size_t)alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    countFree (p);
    rawFree (p);
}
} // namespace

namespace testing_support
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept : atStart{allocationCount, freeCount}
{
    ++countingDepth;
}

// Must run on the thread that made the counter, as the depth it lowers is that thread's own.
ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { --countingDepth; }

AllocationCounts ScopedAllocationCounter::counts() const noexcept
{
    return {allocationCount - atStart.allocations, freeCount - atStart.frees};
}
} // namespace testing_support

// The nothrow forms are not replaced, as the standard library's defaults call these.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
