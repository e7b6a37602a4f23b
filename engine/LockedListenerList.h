#pragma once

#include "framework/core/ForwardListenerList.h"

#include <mutex>

namespace sampler2
{
/** Listeners called from several threads, added and removed from others: the lock is held
    while they are called, so a listener that removes itself from another thread waits until
    no call can reach it any more. Recursive, so a listener may remove itself during a call. */
template <typename ListenerType> class LockedListenerList
{
  public:
    void add (ListenerType* listener)
    {
        const std::scoped_lock guard (lock);
        listeners.add (listener);
    }

    void remove (ListenerType* listener)
    {
        const std::scoped_lock guard (lock);
        listeners.remove (listener);
    }

    template <typename Callback> void call (Callback&& fn)
    {
        const std::scoped_lock guard (lock);
        listeners.call (std::forward<Callback> (fn));
    }

  private:
    std::recursive_mutex lock;
    palvex::ForwardListenerList<ListenerType> listeners;
};
} // namespace sampler2
