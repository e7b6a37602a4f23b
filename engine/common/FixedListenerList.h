#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

namespace sampler2
{
/** Listeners that any thread calls, the audio thread included, without a lock, a wait or an
    allocation: they sit in a fixed number of slots. One thread (the message thread) adds and
    removes them; a removal waits until no call from another thread runs, so a listener is
    never called once remove() has returned. Calls go in slot order. */
template <typename ListenerType, std::size_t Capacity> class FixedListenerList
{
  public:
    /** The owning thread. False when every slot is taken. */
    bool add (ListenerType* listener) noexcept
    {
        for (auto& slot : slots)
            if (slot.load() == listener)
                return true;
        for (auto& slot : slots)
            if (slot.load() == nullptr)
            {
                slot.store (listener);
                return true;
            }
        return false;
    }

    /** The owning thread, but not from inside a call made by call(). */
    void remove (ListenerType* listener) noexcept
    {
        for (auto& slot : slots)
            if (slot.load() == listener)
                slot.store (nullptr);
        // A call under way may have read the slot before it was cleared.
        while (callsRunning.load() != 0)
            std::this_thread::yield();
    }

    /** Any thread: fn (listener&) for each listener. */
    template <typename Callback> void call (Callback&& fn)
    {
        callsRunning.fetch_add (1);
        callEach (fn);
        callsRunning.fetch_sub (1);
    }

    /** The owning thread only: as call(), and a listener may remove itself meanwhile. */
    template <typename Callback> void callOnOwningThread (Callback&& fn) { callEach (fn); }

  private:
    template <typename Callback> void callEach (Callback& fn)
    {
        for (auto& slot : slots)
            if (auto* listener = slot.load())
                fn (*listener);
    }

    std::array<std::atomic<ListenerType*>, Capacity> slots{};
    std::atomic<int> callsRunning{0};
};
} // namespace sampler2
