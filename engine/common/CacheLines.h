#pragma once

#include <cstddef>
#include <cstdint>

namespace sampler2::cacheLines
{
constexpr std::size_t lineSize = 64;

/** Asks the cache for every line that holds a byte of [begin, end); loads nothing. */
inline void prefetch (const void* begin, const void* end) noexcept
{
    const auto last = reinterpret_cast<std::uintptr_t> (end);
    for (auto line = reinterpret_cast<std::uintptr_t> (begin) & ~(lineSize - 1); line < last;
         line += lineSize)
        __builtin_prefetch (reinterpret_cast<const void*> (line));
}

/** The same for size bytes from start. */
inline void prefetch (const void* start, std::size_t size) noexcept
{
    prefetch (start, static_cast<const char*> (start) + size);
}
} // namespace sampler2::cacheLines
