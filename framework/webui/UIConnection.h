#pragma once

#include "framework/webui/PageCall.h"
#include "framework/webui/RealtimeEvent.h"

#include "platform/choc/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace palvex
{
/** The channel between native code and the page, as every attachment sees it: named native
    functions the page can call, and calls of global page functions queued from any thread. */
class UIConnection
{
  public:
    using BoundFunction = std::function<choc::value::Value (const choc::value::ValueView&)>;
    using RealtimeFormatter = std::function<PageCall (const RealtimeEvent&)>;

    virtual ~UIConnection() = default;

    /** Message thread. Makes the function callable from the page as the global function of
        that name; it receives the array of the page's arguments. Binding a name again makes
        the later function the one that runs. */
    virtual void bind (const std::string& name, BoundFunction&& function) = 0;

    /** Any thread. Queues a call of the named global page function with these arguments.
        Formats and allocates on the calling thread: the audio thread uses evalRealtime. */
    virtual void eval (const std::string& functionName,
                       const std::vector<choc::value::Value>& arguments) = 0;

    /** Message thread, before any real-time producer runs. Registers a kind of real-time
        event; the formatter runs on the message thread when such an event is delivered, and
        a throw from it drops that event with a line on stderr. Returns the kind to put in
        the events. */
    virtual int addRealtimeEventKind (RealtimeFormatter formatter) = 0;

    /** Message thread. Events of the kind still queued are dropped at delivery. */
    virtual void removeRealtimeEventKind (int kind) = 0;

    /** One real-time producer thread at a time (the audio thread): queues the event without
        allocating, locking or waiting. Its call reaches the page with the same text as eval
        would give, in order with that thread's evals. Returns false, and counts a drop that
        is reported on stderr later, when the queue is full. */
    virtual bool evalRealtime (const RealtimeEvent& event) noexcept = 0;
};
} // namespace palvex
