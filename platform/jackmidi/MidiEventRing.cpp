/*
 * Hands events between two threads through two indices, each stored by one side only; the release
 * store of an index pairs with the other side's acquire load, so a slot's contents are visible
 * before its index moves.
 */
#include "platform/jackmidi/MidiEventRing.h"

namespace jackmidi
{
MidiEventRing::MidiEventRing (int capacity) : slots ((std::size_t)capacity + 1) {}

bool MidiEventRing::push (const MidiEvent& event) noexcept
{
    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = write + 1 == slots.size() ? 0 : write + 1;

    // With capacity 4 there are 5 slots: write at 4 and read at 0 means full.
    if (next == readIndex.load (std::memory_order_acquire))
        return false;

    slots[write] = event;
    writeIndex.store (next, std::memory_order_release);
    return true;
}

const MidiEvent* MidiEventRing::front() const noexcept
{
    const auto read = readIndex.load (std::memory_order_relaxed);

    if (read == writeIndex.load (std::memory_order_acquire))
        return nullptr;

    return &slots[read];
}

void MidiEventRing::pop() noexcept
{
    const auto read = readIndex.load (std::memory_order_relaxed);
    readIndex.store (read + 1 == slots.size() ? 0 : read + 1, std::memory_order_release);
}
} // namespace jackmidi
