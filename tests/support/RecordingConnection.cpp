/*
 * Plays the page's side of a connection without a view. A call from the page is built as JSON text
 * in call, goes through post, where PageScripts parses it and runs the bound function, and comes
 * back as an answer script from which the value is read. Calls towards the page take the other
 * way: they wait in pageCalls until a take drains them and turns each back into name and
 * arguments. Both takes empty the same queue, so what one has returned the other no longer sees.
 */
#include "tests/support/RecordingConnection.h"

#include "platform/choc/Json.h"
#include "platform/webview/PageScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace testing_support
{
namespace
{
// Pulls the resolved value out of the view's answer script.
choc::value::Value getResolvedValue (const std::string& script)
{
    // The first opening and the last closing mark the value, so a string inside it that contains
    // "); delete " does not cut it short. In "p.resolve(5); delete p" start is 1, begin 10 and end
    // 11, which leaves "5".
    const std::string opening = ".resolve(";
    const std::string closing = "); delete ";
    const auto start = script.find (opening);
    const auto end = script.rfind (closing);
    if (start == std::string::npos || end == std::string::npos || end < start)
        throw std::runtime_error ("Not an answer script: " + script);

    const auto begin = start + opening.size();
    return choc::json::parse (std::string_view (script).substr (begin, end - begin));
}
} // namespace

RecordingConnection::RecordingConnection (std::size_t realtimeCapacity)
    : pageCalls (realtimeCapacity)
{
}

void RecordingConnection::bind (const std::string& name, BoundFunction&& function)
{
    boundNames.push_back (name);
    // Binding a name again replaces its function here, while boundNames keeps both entries.
    functions[name] = palvex::WebUIConnection::wrapFn (std::move (function));
}

void RecordingConnection::eval (const std::string& functionName,
                                const std::vector<choc::value::Value>& arguments)
{
    pageCalls.push (functionName, arguments);
}

int RecordingConnection::addRealtimeEventKind (RealtimeFormatter formatter)
{
    return pageCalls.addRealtimeKind (std::move (formatter));
}

void RecordingConnection::removeRealtimeEventKind (int kind)
{
    pageCalls.removeRealtimeKind (kind);
}

bool RecordingConnection::evalRealtime (const palvex::RealtimeEvent& event) noexcept
{
    return pageCalls.pushRealtime (event);
}

std::vector<std::string> RecordingConnection::getBoundNames() const { return boundNames; }

bool RecordingConnection::isBound (const std::string& name) const
{
    return functions.count (name) > 0;
}

choc::value::Value RecordingConnection::call (const std::string& name,
                                              const std::string& jsonArguments)
{
    auto message = choc::value::createObject ("");
    // The id is the one post is about to count: lastCallId starts at 1, so the first message
    // carries 2 and post then moves the counter to 2. The counter must not be advanced here as
    // well, or ids would skip.
    message.setMember ("id", static_cast<std::int64_t> (lastCallId + 1));
    message.setMember ("fn", name);
    message.setMember ("params", choc::json::parse (jsonArguments));

    const auto answer = post (choc::json::toString (message));
    switch (answer.kind)
    {
    case Answer::Kind::resolved:
        return answer.value;
    case Answer::Kind::rejected:
        throw std::runtime_error ("The page's call of " + name + " was rejected");
    case Answer::Kind::none:
        break;
    }
    throw std::runtime_error ("The page's call of " + name + " got no answer");
}

choc::value::Value RecordingConnection::callOk (const std::string& name,
                                                const std::string& jsonArguments)
{
    const auto response = call (name, jsonArguments);
    // EXPECT_EQ records the failure and goes on, so the caller still gets whatever "data" holds.
    // The returned Value is a copy of its own, since response ends with this function.
    EXPECT_EQ (response["status"].getString(), "ok")
        << name << jsonArguments << ": " << choc::json::toString (response);
    return choc::value::Value (response["data"]);
}

std::string RecordingConnection::callError (const std::string& name,
                                            const std::string& jsonArguments)
{
    const auto response = call (name, jsonArguments);
    EXPECT_EQ (response["status"].getString(), "error")
        << name << jsonArguments << ": " << choc::json::toString (response);
    // An "error" that is not a string comes back as an empty string.
    return response["error"].isString() ? response["error"].getString() : std::string();
}

RecordingConnection::Answer RecordingConnection::post (const std::string& messageText)
{
    // The page's counter moves on with every call it makes, answered or not.
    ++lastCallId;

    const auto message = choc::ui::PageScripts::parseMessage (messageText);
    // A text that does not parse and a name that is not bound both give Kind::none with an empty
    // script, yet each has used up a call id.
    if (! message)
        return {};

    const auto function = functions.find (message->functionName);
    if (function == functions.end())
        return {};

    Answer answer;
    answer.script = choc::ui::PageScripts::answer (function->second, *message);
    // A rejection is known by comparing the whole text with the reject script for the same id.
    // This has to come before getResolvedValue, which throws on a script without a resolve call.
    if (answer.script == choc::ui::PageScripts::getRejectScript (message->id))
    {
        answer.kind = Answer::Kind::rejected;
        return answer;
    }

    answer.kind = Answer::Kind::resolved;
    answer.value = getResolvedValue (answer.script);
    return answer;
}

std::vector<RecordingConnection::EvaluatedCall> RecordingConnection::takeEvaluatedCalls()
{
    std::vector<EvaluatedCall> calls;
    // The queue delivers each call as a JSON string literal. Parsing it takes off the quotes and
    // escapes and leaves the call text that parseCallText expects.
    pageCalls.drain (
        [&] (const std::string& literal)
        { calls.push_back (parseCallText (choc::json::parse (literal).getString())); });
    return calls;
}

std::vector<std::string> RecordingConnection::takeCallTexts()
{
    std::vector<std::string> texts;
    for (const auto& c : takeEvaluatedCalls())
        texts.push_back (c.text);
    return texts;
}

RecordingConnection::EvaluatedCall RecordingConnection::parseCallText (const std::string& text)
{
    // The shortest text accepted after the name is "();", hence open + 3. For "window.ui.f(1,2);"
    // open is 11 and the size 17, so 3 characters, "1,2", are cut out and parsed as "[1,2]"; with
    // no arguments the length is 0 and the result an empty array.
    const auto open = text.find ('(');
    if (open == std::string::npos || text.size() < open + 3 ||
        text.compare (text.size() - 2, 2, ");") != 0)
        throw std::runtime_error ("Not a page call: " + text);

    EvaluatedCall call;
    call.text = text;
    call.functionName = text.substr (0, open);
    call.arguments = choc::json::parse ("[" + text.substr (open + 1, text.size() - open - 3) + "]");
    return call;
}
} // namespace testing_support
