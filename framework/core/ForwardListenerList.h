#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

namespace palvex
{
/** A listener list that calls its listeners in the order they were added.

    juce::ListenerList calls the last-added listener first and keeps shared iteration state;
    this one iterates a plain vector forwards and writes nothing but an atomic counter while it
    calls, so several threads may call at once (a parameter notifies on the audio thread and on
    the message thread). A listener may remove itself (or another) during a call: its slot is
    emptied, and empty slots are dropped by the next add or remove made while no call runs.
    add and remove run on one thread, never while another thread is calling.
*/
template <typename ListenerType> class ForwardListenerList
{
  public:
    void add (ListenerType* listener)
    {
        if (listener == nullptr || contains (listener))
            return;

        dropEmptySlotsIfIdle();
        listeners.push_back (listener);
    }

    void remove (ListenerType* listener)
    {
        auto it = std::find (listeners.begin(), listeners.end(), listener);
        if (it == listeners.end())
            return;

        *it = nullptr;
        dropEmptySlotsIfIdle();
    }

    bool contains (ListenerType* listener) const
    {
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    bool isEmpty() const noexcept
    {
        return std::none_of (listeners.begin(), listeners.end(),
                             [] (auto* l) { return l != nullptr; });
    }

    /** Calls fn (listener&) for each listener, in the order they were added. Listeners added
        during the call are called too. */
    template <typename Callback> void call (Callback&& fn)
    {
        const CallScope scope (callDepth);
        for (size_t i = 0; i < listeners.size(); ++i)
            if (auto* listener = listeners[i])
                fn (*listener);
    }

  private:
    struct CallScope
    {
        explicit CallScope (std::atomic<int>& d) : depth (d) { depth.fetch_add (1); }
        ~CallScope() { depth.fetch_sub (1); }
        std::atomic<int>& depth;
    };

    void dropEmptySlotsIfIdle()
    {
        if (callDepth.load() == 0)
            listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr),
                             listeners.end());
    }

    std::vector<ListenerType*> listeners;
    std::atomic<int> callDepth{0};
};
} // namespace palvex
