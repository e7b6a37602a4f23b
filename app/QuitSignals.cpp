#include "app/QuitSignals.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<int> pendingSignal{0};
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void takeSignal (int signal) { pendingSignal.store (signal); }

void setHandler (int signal, void (*handler) (int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset (&action.sa_mask);
    sigaction (signal, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequested (std::move (callback))
{
    pendingSignal.store (0);
    // SA_RESETHAND: the next signal of the kind takes its default action, so a quit that
    // hangs can still be ended.
    for (const auto signal : {SIGTERM, SIGINT})
        setHandler (signal, takeSignal, SA_RESETHAND);
    startTimer (pollIntervalMs);
}

QuitSignals::~QuitSignals()
{
    stopTimer();
    for (const auto signal : {SIGTERM, SIGINT})
        setHandler (signal, SIG_DFL, 0);
}

void QuitSignals::timerCallback()
{
    if (pendingSignal.exchange (0) != 0 && onQuitRequested)
        onQuitRequested();
}
