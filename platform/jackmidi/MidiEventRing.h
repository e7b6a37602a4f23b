#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jackmidi
{
/** One short MIDI message stamped with its JACK frame time. */
struct MidiEvent
{
    static constexpr int maxBytes = 3;

    std::uint32_t frame = 0;
    std::uint8_t size = 0;
    std::array<std::uint8_t, maxBytes> bytes{};
};

/** A single-producer, single-consumer ring of exactly the capacity it is made with. Pushing
    and popping never allocate, lock or wait; a push into a full ring fails.

    Threads: construct and destroy while neither side runs; push on one thread, front and pop
    on one other. */
class MidiEventRing
{
  public:
    explicit MidiEventRing (int capacity);

    int getCapacity() const noexcept { return (int)slots.size() - 1; }

    /** Producer: false when the ring is full. */
    bool push (const MidiEvent& event) noexcept;

    /** Consumer: the oldest event, or nullptr when empty. */
    const MidiEvent* front() const noexcept;

    /** Consumer: removes the oldest event; only after front() gave one. */
    void pop() noexcept;

  private:
    std::vector<MidiEvent> slots; // one more than the capacity: a full ring never looks empty
    alignas (64) std::atomic<std::size_t> readIndex{0};
    alignas (64) std::atomic<std::size_t> writeIndex{0};
};
} // namespace jackmidi
