/*
 * Provokes real write and permission failures through the kernel's own limits, signals and
 * capabilities, so the code under test meets genuine errors. The two scoped classes save the
 * present state in their constructor, tighten it, and put it back in their destructor; the last
 * function makes its changes in a forked child instead, where they end with the child. The file
 * size limit and signal action belong to the whole process, capabilities to one thread, so a
 * ScopedPermissionChecks has to be destroyed on the thread that made it.
 */
#include "FileFaults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <stdexcept>

namespace testing_support
{
ScopedFileSizeLimit::ScopedFileSizeLimit (rlim_t maxBytes)
{
    if (::getrlimit (RLIMIT_FSIZE, &previousLimit) != 0)
        throw std::runtime_error ("cannot read the file size limit");

    // Ignored before the limit drops, so that no write meets the new limit while SIGXFSZ could
    // still end the process.
    previousHandler = ::signal (SIGXFSZ, SIG_IGN);
    // Only the soft limit: it can be raised again without privileges.
    rlimit limited = previousLimit;
    limited.rlim_cur = maxBytes;
    if (::setrlimit (RLIMIT_FSIZE, &limited) != 0)
        throw std::runtime_error ("cannot limit the file size");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    ::setrlimit (RLIMIT_FSIZE, &previousLimit);
    ::signal (SIGXFSZ, previousHandler);
}

#if defined(__linux__)
namespace
{
constexpr unsigned overridingCapabilities =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Capabilities belong to a thread, so only the calling one is changed.
bool exchangeEffective (const unsigned (&effective)[2], unsigned (*previous)[2])
{
    // Pid 0 means the calling thread. Version 3 splits the capability set over two 32-bit words,
    // hence the arrays of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall (SYS_capget, &header, data) != 0)
        return false;
    if (previous != nullptr)
        for (int i = 0; i < 2; ++i)
            (*previous)[i] = data[i].effective;
    // The permitted and inheritable words go back as they were read; a capability that stays
    // permitted can be made effective again later.
    for (int i = 0; i < 2; ++i)
        data[i].effective = effective[i];
    return ::syscall (SYS_capset, &header, data) == 0;
}
} // namespace

ScopedPermissionChecks::ScopedPermissionChecks()
{
    if (::geteuid() != 0)
        return;

    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall (SYS_capget, &header, data) != 0)
        throw std::runtime_error ("cannot read the thread's capabilities");

    // The three capabilities all have numbers below 32, so only the first word changes.
    const unsigned reduced[2] = {data[0].effective & ~overridingCapabilities, data[1].effective};
    if (! exchangeEffective (reduced, &savedEffective))
        throw std::runtime_error ("cannot drop the thread's capabilities");
    dropped = true;
}

ScopedPermissionChecks::~ScopedPermissionChecks()
{
    if (dropped)
        exchangeEffective (savedEffective, nullptr);
}
#else
ScopedPermissionChecks::ScopedPermissionChecks() {}
ScopedPermissionChecks::~ScopedPermissionChecks() {}
#endif

int runInChildKilledPastFileSize (rlim_t maxBytes, const std::function<void()>& fn)
{
    const auto child = ::fork();
    if (child < 0)
        throw std::runtime_error ("cannot fork");

    if (child == 0)
    {
        const rlimit noCore{0, 0};
        ::setrlimit (RLIMIT_CORE, &noCore);
        rlimit limited{};
        ::getrlimit (RLIMIT_FSIZE, &limited);
        limited.rlim_cur = maxBytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
        ::signal (SIGXFSZ, SIG_DFL);
        // A blocked signal stays blocked across fork, and the write would then fail with EFBIG
        // instead of killing the child.
        sigset_t signals;
        sigemptyset (&signals);
        sigaddset (&signals, SIGXFSZ);
        ::sigprocmask (SIG_UNBLOCK, &signals, nullptr);

        // Neither path may return into the parent's copied call stack. _exit also skips the exit
        // handlers and the stdio buffers inherited from the parent; status 2 marks an exception.
        try
        {
            fn();
        }
        catch (...)
        {
            ::_exit (2);
        }
        ::_exit (0);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error ("cannot wait for the child");
    return status;
}
} // namespace testing_support
