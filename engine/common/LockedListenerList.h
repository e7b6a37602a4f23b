#pragma once

#include "framework/core/ForwardListenerList.h"

#include <condition_variable>
#include <mutex>

namespace sampler2
{
/** Listeners called from several threads at once, added and removed from others.

    No lock is held while a listener runs: listeners of loaded sounds take the note-state lock,
    which the audio thread holds while it may itself load a sound and call them. Adding and
    removing instead wait until no call runs, so a listener that removes itself (outside its
    own call) is never called afterwards. */
template <typename ListenerType> class LockedListenerList
{
  public:
    void add (ListenerType* listener)
    {
        std::unique_lock lock (mutex);
        noCallRuns.wait (lock, [this] { return numCalls == 0; });
        listeners.add (listener);
    }

    void remove (ListenerType* listener)
    {
        std::unique_lock lock (mutex);
        noCallRuns.wait (lock, [this] { return numCalls == 0; });
        listeners.remove (listener);
    }

    /** Calls fn (listener&) for each listener, in the order they were added. */
    template <typename Callback> void call (Callback&& fn)
    {
        const CallScope scope (*this);
        listeners.call (std::forward<Callback> (fn));
    }

    /** Without any lock or wait, for the audio thread: only while the list cannot change. */
    template <typename Callback> void callUnguarded (Callback&& fn)
    {
        listeners.call (std::forward<Callback> (fn));
    }

  private:
    struct CallScope
    {
        explicit CallScope (LockedListenerList& l) : list (l)
        {
            const std::scoped_lock lock (list.mutex);
            ++list.numCalls;
        }

        ~CallScope()
        {
            {
                const std::scoped_lock lock (list.mutex);
                --list.numCalls;
            }
            list.noCallRuns.notify_all();
        }

        LockedListenerList& list;
    };

    std::mutex mutex;
    std::condition_variable noCallRuns;
    int numCalls = 0;
    palvex::ForwardListenerList<ListenerType> listeners;
};
} // namespace sampler2
