#pragma once

#include <algorithm>
#include <vector>

namespace palvex
{
/** A listener list that calls its listeners in the order they were added.

    juce::ListenerList calls the last-added listener first and keeps shared iteration state;
    this one iterates a plain vector forwards. A listener may remove itself (or another) during
    a call: the slot is emptied and the vector is compacted when the outermost call ends, so
    removal never allocates. Not thread-safe: each list is used on one thread at a time.
*/
template <typename ListenerType> class ForwardListenerList
{
  public:
    void add (ListenerType* listener)
    {
        if (listener != nullptr && ! contains (listener))
            listeners.push_back (listener);
    }

    void remove (ListenerType* listener)
    {
        auto it = std::find (listeners.begin(), listeners.end(), listener);
        if (it == listeners.end())
            return;

        if (callDepth > 0)
            *it = nullptr;
        else
            listeners.erase (it);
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
        ++callDepth;
        for (size_t i = 0; i < listeners.size(); ++i)
            if (auto* listener = listeners[i])
                fn (*listener);

        if (--callDepth == 0)
            listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr),
                             listeners.end());
    }

  private:
    std::vector<ListenerType*> listeners;
    int callDepth = 0;
};
} // namespace palvex
