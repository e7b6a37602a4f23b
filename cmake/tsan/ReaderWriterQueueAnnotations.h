// Forced into every C++ file of a GCC ThreadSanitizer build. GCC's ThreadSanitizer does not
// model std::atomic_thread_fence, and GCC 12 lacks the __has_feature test through which
// readerwriterqueue annotates its fences under clang; without these annotations every hand-over
// through the queue is reported as a race. One address serves every queue, as it does in the
// library's own clang annotations.
#pragma once

#if defined(__SANITIZE_THREAD__) && ! defined(__clang__)
#include <sanitizer/tsan_interface.h>

namespace quorlin_tsan
{
inline int queueFence;
}

#define AE_TSAN_ANNOTATE_RELEASE() __tsan_release (&::quorlin_tsan::queueFence)
#define AE_TSAN_ANNOTATE_ACQUIRE() __tsan_acquire (&::quorlin_tsan::queueFence)
#endif
