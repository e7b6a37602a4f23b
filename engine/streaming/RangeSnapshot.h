#pragma once

#include "engine/streaming/PreparedRange.h"

#include <memory>
#include <vector>

namespace sampler2
{
/** The blocks a player may read, as one streaming run left them: sorted by start, no two with
    the same start. Built on the streaming side and lent to the player, which hands it back when
    it takes a newer one, so neither the list nor the blocks are ever freed on the audio thread. */
struct RangeSnapshot
{
    std::vector<std::shared_ptr<PreparedRange>> ranges;
    int generation = 0; // the player's sound this snapshot was made for

    /** The range with the greatest start not above frame, or null. */
    const PreparedRange* findRange (int frame) const noexcept;
};
} // namespace sampler2
