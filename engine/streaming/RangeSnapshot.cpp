/*
 * Finds, by binary search, the block a frame could lie in.
 */
#include "engine/streaming/RangeSnapshot.h"

#include <algorithm>

namespace sampler2
{
const PreparedRange* RangeSnapshot::findRange (int frame) const noexcept
{
    const auto after =
        std::upper_bound (ranges.begin(), ranges.end(), frame,
                          [] (int f, const auto& range) { return f < range->start; });
    // May end before frame, so getBufferForPos still checks contains.
    return after == ranges.begin() ? nullptr : std::prev (after)->get();
}
} // namespace sampler2
