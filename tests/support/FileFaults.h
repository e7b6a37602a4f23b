#pragma once

#include <sys/resource.h>

#include <functional>

namespace testing_support
{
/** Limits the size of any file this process writes (RLIMIT_FSIZE) for as long as it lives,
    with SIGXFSZ ignored, so a write past the limit fails with EFBIG as a full disk would fail
    it. The old limit and signal action come back when it goes. */
class ScopedFileSizeLimit
{
  public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes);
    ~ScopedFileSizeLimit();

  private:
    rlimit previousLimit{};
    void (*previousHandler) (int) = nullptr;

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;
};

/** Makes file permissions bind the calling thread for as long as it lives, even when the
    tests run as root: the thread drops the capabilities that override them (they stay
    permitted, and come back when it goes). Does nothing for other users, whom permissions
    bind anyway. */
class ScopedPermissionChecks
{
  public:
    ScopedPermissionChecks();
    ~ScopedPermissionChecks();

  private:
    unsigned savedEffective[2] = {};
    bool dropped = false;

    ScopedPermissionChecks (const ScopedPermissionChecks&) = delete;
    ScopedPermissionChecks& operator= (const ScopedPermissionChecks&) = delete;
};

/** Runs fn in a forked child whose files may grow to maxBytes, with SIGXFSZ at its default
    action: a write past the limit kills the child there, as a crash in the middle of writing
    would. Returns the child's wait status. */
int runInChildKilledPastFileSize (rlim_t maxBytes, const std::function<void()>& fn);
} // namespace testing_support
