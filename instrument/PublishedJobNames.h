#pragma once

#include "platform/persistent/box.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** The names of the mapping jobs that the audio thread publishes, kept for the message thread,
    which looks each one up by the job's sequence number when it tells the page.

    The audio thread only copies the job's boxed name into a free slot (a count goes up) and
    lets go of the slot's placeholder, which this object also holds, so it never frees memory.
    The message thread takes the name out and frees it. */
class PublishedJobNames
{
  public:
    static constexpr std::size_t numSlots = 64;

    PublishedJobNames();

    /** Audio thread: keeps the name for the job. False, keeping nothing, when the job's slot
        still holds a name the message thread has not taken. */
    bool put (std::uint64_t sequence, const immer::box<std::string>& name) noexcept;

    /** Message thread: the name kept for the job, once. Jobs are published in sequence order,
        so names kept for earlier jobs belong to events that were lost; they are let go. */
    std::optional<std::string> take (std::uint64_t sequence);

  private:
    struct Slot
    {
        std::atomic<bool> full{false}; // the audio thread filled it; the message thread owns it
        std::uint64_t sequence = 0;
        immer::box<std::string> name;
    };

    const immer::box<std::string> placeholder;
    std::array<Slot, numSlots> slots;

    void empty (Slot& slot);
};
