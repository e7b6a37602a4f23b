/*
 * Puts its own pthread_mutex_lock before the system's, adds to a per-thread total while a
 * ScopedLockCounter lives on that thread, then calls the real function. A counter reports the
 * growth of the total since it was made.
 */
#include "LockCounter.h"

#if ! defined(__SANITIZE_THREAD__)
#define QUORLIN_COUNT_LOCKS 1
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#else
#define QUORLIN_COUNT_LOCKS 0
#endif

namespace
{
thread_local int countingDepth = 0;
thread_local long lockCount = 0;
} // namespace

#if QUORLIN_COUNT_LOCKS
namespace
{
using LockFunction = int (*) (pthread_mutex_t*);

LockFunction findRealLock() noexcept
{
    // The loader's own locks are not reached through this function, so looking it up here
    // cannot come back into it.
    static std::atomic<LockFunction> real{nullptr};
    auto found = real.load (std::memory_order_acquire);
    if (found == nullptr)
    {
        // RTLD_NEXT finds the next definition after this one, which is the real function. Threads
        // that race here store the same pointer, so no lock is needed.
        found = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        real.store (found, std::memory_order_release);
    }
    return found;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingDepth > 0)
        ++lockCount;
    return findRealLock() (mutex);
}
#endif

namespace testing_support
{
ScopedLockCounter::ScopedLockCounter() noexcept : atStart (lockCount) { ++countingDepth; }

ScopedLockCounter::~ScopedLockCounter() noexcept { --countingDepth; }

long ScopedLockCounter::locks() const noexcept { return lockCount - atStart; }

bool ScopedLockCounter::isAvailable() noexcept { return QUORLIN_COUNT_LOCKS != 0; }
} // namespace testing_support
