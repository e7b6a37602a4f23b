/*
 * Passes names between two threads through a fixed ring of slots. A slot's full flag says whose
 * turn it is: put() writes only where it is clear, take() reads and empties only where it is set.
 */
#include "instrument/PublishedJobNames.h"

PublishedJobNames::PublishedJobNames()
{
    for (auto& slot : slots)
        slot.name = placeholder;
}

bool PublishedJobNames::put (std::uint64_t sequence, const immer::box<std::string>& name) noexcept
{
    // Job 70 shares slot 6 with job 6 and is refused while that name is still there.
    auto& slot = slots[sequence % numSlots];
    if (slot.full.load (std::memory_order_acquire))
        return false;
    slot.sequence = sequence;
    slot.name = name; // lets go of the placeholder, which this object keeps alive
    slot.full.store (true, std::memory_order_release);
    return true;
}

std::optional<std::string> PublishedJobNames::take (std::uint64_t sequence)
{
    std::optional<std::string> found;
    for (auto& slot : slots)
    {
        if (! slot.full.load (std::memory_order_acquire))
            continue;
        if (slot.sequence == sequence)
        {
            found = *slot.name;
            empty (slot);
        }
        else if (slot.sequence < sequence)
        {
            empty (slot);
        }
    }
    return found;
}

void PublishedJobNames::empty (Slot& slot)
{
    // Comes before the flag is cleared, since the audio thread may refill the slot from then on.
    slot.name = placeholder;
    slot.full.store (false, std::memory_order_release);
}
