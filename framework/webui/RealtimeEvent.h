#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace palvex
{
/** A page event as the audio thread captures it: what kind it is, which parameter (or other
    numbered thing) it concerns, and the numbers it needs, copied at the call. The kind's
    formatter turns it into its page call later on the message thread, so posting one never
    allocates. */
struct RealtimeEvent
{
    static constexpr int maxValues = 4;

    int kind = 0;
    int index = 0;
    std::array<double, maxValues> values{};
};

static_assert (std::is_trivially_copyable_v<RealtimeEvent>);
} // namespace palvex
