#pragma once

#include "framework/webui/UIConnection.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace palvex
{
/** The calls waiting for the page, each as the string literal of its call text.

    Calls from any thread go into a mutex-guarded vector (ThreadSanitizer misreads lock-free
    multi-producer queues). The audio thread instead puts small records into a fixed-capacity
    single-producer queue; they are formatted on the message thread when drained. Every
    queued call remembers how many records had been queued before it, so the drain hands out
    records and calls in the order one thread made them.
*/
class PageCallQueue
{
  public:
    explicit PageCallQueue (std::size_t realtimeCapacity);

    /** Any thread. Queues the call; a function name that is not made of letters, digits,
        "_", "." and "$" is refused with a line on stderr. */
    void push (const std::string& functionName, const std::vector<choc::value::Value>& arguments);

    /** Message thread. */
    int addRealtimeKind (UIConnection::RealtimeFormatter formatter);
    void removeRealtimeKind (int kind);

    /** One producer thread at a time; never allocates, locks or waits. */
    bool pushRealtime (const RealtimeEvent& event) noexcept;

    /** Message thread. Hands every call queued so far to deliver, as a string literal, in
        order, and reports real-time records that found the queue full. */
    void drain (const std::function<void (const std::string& literal)>& deliver);

    /** "name(arg1,arg2);" with each argument as compact JSON. */
    static std::string getCallText (const std::string& functionName,
                                    const std::vector<choc::value::Value>& arguments);

    static bool isValidFunctionName (std::string_view name) noexcept;

  private:
    struct Entry
    {
        std::string literal;
        std::uint64_t realtimeQueuedBefore = 0;
    };

    std::mutex mutex;
    std::vector<Entry> entries, draining;

    moodycamel::ReaderWriterQueue<RealtimeEvent> realtimeEvents;
    std::atomic<std::uint64_t> realtimeQueued{0};
    std::atomic<std::uint64_t> realtimeDropped{0};
    std::uint64_t realtimeDelivered = 0;

    std::map<int, UIConnection::RealtimeFormatter> formatters;
    int nextKind = 1;

    void deliverRealtimeUpTo (std::uint64_t count,
                              const std::function<void (const std::string&)>& deliver);
};
} // namespace palvex
