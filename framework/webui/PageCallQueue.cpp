/*
 * Collects calls for the page and hands them out as quoted script texts when drained. Ordinary
 * calls become text when pushed and wait under a mutex; real-time events wait as plain records in
 * their own queue and are formatted only in the drain. Each ordinary call notes how many events
 * were queued before it, which lets the drain merge the two queues in order.
 */
#include "framework/webui/PageCallQueue.h"

#include "platform/choc/Json.h"

#include <iostream>

namespace palvex
{
namespace
{
constexpr std::size_t initialCallRoom = 256;

// Quotes the finished call once more, so the result is a single string literal: a.b with the
// argument 1 becomes the text a.b(1); inside double quotes.
std::string getQuotedCallText (const std::string& functionName,
                               const std::vector<choc::value::Value>& arguments)
{
    return choc::json::getEscapedQuotedString (
        PageCallQueue::getCallText (functionName, arguments));
}

void reportRefusedName (const std::string& functionName)
{
    std::cerr << "Not calling the page function "
              << choc::json::getEscapedQuotedString (functionName) << ": not a function name"
              << std::endl;
}
} // namespace

PageCallQueue::PageCallQueue (std::size_t realtimeCapacity) : realtimeEvents (realtimeCapacity)
{
    // Both lists get the room because drain swaps them.
    entries.reserve (initialCallRoom);
    draining.reserve (initialCallRoom);
}

void PageCallQueue::push (const std::string& functionName,
                          const std::vector<choc::value::Value>& arguments)
{
    if (! isValidFunctionName (functionName))
    {
        reportRefusedName (functionName);
        return;
    }

    Entry entry{getQuotedCallText (functionName, arguments), 0};

    // Read after the text is built: records this thread queued before the call stay before it.
    entry.realtimeQueuedBefore = realtimeQueued.load (std::memory_order_acquire);

    // The text is already built, so the lock is held only for the append.
    const std::scoped_lock lock (mutex);
    entries.push_back (std::move (entry));
}

int PageCallQueue::addRealtimeKind (UIConnection::RealtimeFormatter formatter)
{
    // Numbers count up and are not handed out again after a removal, so an event left over from a
    // removed kind finds no formatter instead of another kind's.
    const auto kind = nextKind++;
    formatters[kind] = std::move (formatter);
    return kind;
}

void PageCallQueue::removeRealtimeKind (int kind) { formatters.erase (kind); }

bool PageCallQueue::pushRealtime (const RealtimeEvent& event) noexcept
{
    if (! realtimeEvents.try_enqueue (event))
    {
        realtimeDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // Raised only once the event is in the queue, so a drain that reads this count finds that many
    // to take. Dropped events are left out of it.
    realtimeQueued.fetch_add (1, std::memory_order_release);
    return true;
}

void PageCallQueue::drain (const std::function<void (const std::string& literal)>& deliver)
{
    // Records counted now were queued before anything taken below that came later from
    // the same thread, so they may all go out in this drain.
    const auto realtimeCount = realtimeQueued.load (std::memory_order_acquire);

    {
        // Swapping under the lock lets deliver run without it; calls pushed meanwhile go to
        // entries and wait for the next drain.
        const std::scoped_lock lock (mutex);
        std::swap (entries, draining);
    }

    for (const auto& entry : draining)
    {
        // With 5 events counted and one call that noted 3, the order is events 1 to 3, the call,
        // then events 4 and 5.
        deliverRealtimeUpTo (entry.realtimeQueuedBefore, deliver);
        deliver (entry.literal);
    }
    draining.clear();

    deliverRealtimeUpTo (realtimeCount, deliver);

    if (const auto dropped = realtimeDropped.exchange (0, std::memory_order_relaxed); dropped > 0)
        std::cerr << "Dropped " << dropped
                  << " page event(s) from the audio thread: the real-time queue was full"
                  << std::endl;
}

void PageCallQueue::deliverRealtimeUpTo (std::uint64_t count,
                                         const std::function<void (const std::string&)>& deliver)
{
    RealtimeEvent event;
    while (realtimeDelivered < count && realtimeEvents.try_dequeue (event))
    {
        // A running total over all drains, raised before formatting so that a skipped event counts
        // too and the comparison with the noted counts stays right.
        ++realtimeDelivered;

        const auto formatter = formatters.find (event.kind);
        if (formatter == formatters.end())
            continue;

        std::string literal;
        try
        {
            const auto call = formatter->second (event);
            if (! isValidFunctionName (call.functionName))
            {
                reportRefusedName (call.functionName);
                continue;
            }
            literal = getQuotedCallText (call.functionName, call.arguments);
        }
        catch (const std::exception& e)
        {
            std::cerr << "Dropped a page event of kind " << event.kind << ": " << e.what()
                      << std::endl;
            continue;
        }
        catch (...)
        {
            std::cerr << "Dropped a page event of kind " << event.kind << ": its formatter threw"
                      << std::endl;
            continue;
        }

        // Outside the try block, so what deliver throws reaches the caller and is not taken for a
        // formatter's failure.
        deliver (literal);
    }
}

std::string PageCallQueue::getCallText (const std::string& functionName,
                                        const std::vector<choc::value::Value>& arguments)
{
    auto text = functionName + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (i > 0)
            text += ",";
        text += choc::json::toString (arguments[i]);
    }
    return text + ");";
}

// The name goes into the script unescaped, so one character that could end it, such as a bracket,
// quote, space or semicolon, refuses the whole name.
bool PageCallQueue::isValidFunctionName (std::string_view name) noexcept
{
    if (name.empty())
        return false;

    for (const auto c : name)
    {
        const auto isAllowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '$';
        if (! isAllowed)
            return false;
    }
    return true;
}
} // namespace palvex
