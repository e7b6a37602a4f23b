/*
 * Sends each registration and page call two ways, into the recording and into the real
 * WebUIConnection, so both hold the same functions and event kinds.
 */
#include "tests/support/RecordingWebUIConnection.h"

#include <stdexcept>

namespace testing_support
{
void RecordingWebUIConnection::bind (const std::string& name, BoundFunction&& function)
{
    // The recording gets a copy first, because the move on the next line gives the function away.
    recording.bind (name, BoundFunction (function));
    WebUIConnection::bind (name, std::move (function));
}

void RecordingWebUIConnection::eval (const std::string& functionName,
                                     const std::vector<choc::value::Value>& arguments)
{
    recording.eval (functionName, arguments);
    WebUIConnection::eval (functionName, arguments);
}

int RecordingWebUIConnection::addRealtimeEventKind (RealtimeFormatter formatter)
{
    const auto kind = WebUIConnection::addRealtimeEventKind (formatter);
    // Both queues number their kinds alike, so one event means the same to each.
    if (recording.addRealtimeEventKind (std::move (formatter)) != kind)
        throw std::logic_error ("the two connections number their event kinds differently");
    return kind;
}

void RecordingWebUIConnection::removeRealtimeEventKind (int kind)
{
    recording.removeRealtimeEventKind (kind);
    WebUIConnection::removeRealtimeEventKind (kind);
}

bool RecordingWebUIConnection::evalRealtime (const palvex::RealtimeEvent& event) noexcept
{
    const bool recorded = recording.evalRealtime (event);
    // The real connection stands left of && so that it gets the event even when the recording
    // refused it; true means both took it.
    return WebUIConnection::evalRealtime (event) && recorded;
}
} // namespace testing_support
