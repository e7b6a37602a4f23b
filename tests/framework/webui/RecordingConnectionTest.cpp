/*
 * Checks that RecordingConnection, which stands in for a page in other tests, answers and records
 * as a real view would. Messages posted as JSON run through the bound functions and come back as
 * an Answer; call is the shorter way that returns just the response. In the other direction, eval
 * and evalRealtime add to one record, which takeEvaluatedCalls hands over and empties. The shared
 * protocol cases tie its answers to those of the other sides.
 */
#include "tests/framework/webui/ProtocolCases.h"
#include "tests/support/RecordingConnection.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

using testing_support::RecordingConnection;
namespace value = choc::value;

TEST (RecordingConnection, AnswersTheProtocolCasesAsAViewDoes)
{
    RecordingConnection connection;
    webui_tests::bindProtocolFunctions (connection);

    for (const auto& c : webui_tests::getProtocolCases())
    {
        // Builds the body a page would post, such as {"id": 2, "fn": "answer42", "params": []} for
        // the first case, using the id the connection expects next.
        const auto message = R"({"id": )" + std::to_string (connection.getNextCallId()) +
                             R"(, "fn": ")" + c.function + R"(", "params": )" + c.arguments + "}";
        const auto answer = connection.post (message);

        if (c.expected.empty())
        {
            EXPECT_EQ (answer.kind, RecordingConnection::Answer::Kind::none) << c.description;
            continue;
        }
        // A function that throws also counts as resolved: its error travels inside the response,
        // not as a rejection.
        ASSERT_EQ (answer.kind, RecordingConnection::Answer::Kind::resolved) << c.description;
        EXPECT_EQ (choc::json::toString (answer.value), c.expected) << c.description;
    }
}

TEST (RecordingConnection, CallIdsStartAtTwoAndIdZeroIsNotAnswered)
{
    RecordingConnection connection;
    webui_tests::bindProtocolFunctions (connection);

    EXPECT_EQ (connection.getNextCallId(), 2);
    // The id in the message comes back twice in the script, once to resolve the pending call and
    // once to delete it.
    const auto first = connection.post (R"({"id": 2, "fn": "answer42", "params": []})");
    EXPECT_EQ (
        first.script,
        R"(window._fnBindings[2].resolve({"status": "ok", "data": 42}); delete window._fnBindings[2];)");

    // The function is bound and would answer, so the id alone is the reason for the silence.
    EXPECT_EQ (connection.post (R"({"id": 0, "fn": "answer42", "params": []})").kind,
               RecordingConnection::Answer::Kind::none);
}

TEST (RecordingConnection, CallGivesTheResponseAndThrowsWithoutAnAnswer)
{
    RecordingConnection connection;
    webui_tests::bindProtocolFunctions (connection);

    // echo returns its whole argument array, so data is [true] and its element 0 is the argument.
    EXPECT_EQ (connection.call ("echo", "[true]")["data"][0].getBool(), true);
    EXPECT_EQ (connection.call ("boom")["error"].getString(), "boom");
    // Only a call without an answer throws here; the exception in boom above came back as an
    // ordinary response.
    EXPECT_THROW (connection.call ("notBound"), std::runtime_error);

    // Names are listed in the order of binding, and a second binding adds an entry instead of
    // replacing the first, so twice appears two times.
    EXPECT_EQ (connection.getBoundNames(),
               (std::vector<std::string>{"answer42", "boom", "nothing", "echo", "twice", "twice"}));
    EXPECT_TRUE (connection.isBound ("twice"));
    EXPECT_FALSE (connection.isBound ("notBound"));
}

TEST (RecordingConnection, ReadingAMissingArgumentIsAnErrorResponse)
{
    RecordingConnection connection;
    // Reading args[0] of an empty array throws inside the bound function, and the message of that
    // exception becomes the error text.
    connection.bind ("first", [] (const value::ValueView& args) { return value::Value (args[0]); });

    EXPECT_EQ (choc::json::toString (connection.call ("first", "[]")),
               R"({"status": "error", "error": "Index out of range"})");
}

TEST (RecordingConnection, GivesThePageCallsInOrderWithTheirArguments)
{
    RecordingConnection connection;
    const auto kind = connection.addRealtimeEventKind (
        [] (const palvex::RealtimeEvent& e) {
            return palvex::PageCall{"window.ui.onParameterConfigChanged", {value::Value (e.index)}};
        });

    // The realtime event is posted between two ordinary calls to show that both ways keep one
    // common order.
    connection.eval ("window.ui.reloadPresets", {});
    palvex::RealtimeEvent event;
    event.kind = kind;
    event.index = 3;
    EXPECT_TRUE (connection.evalRealtime (event));
    connection.eval ("window.ui.presetChanged", {value::Value ("init"), value::Value (1.5)});

    const auto calls = connection.takeEvaluatedCalls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].text, "window.ui.reloadPresets();");
    EXPECT_EQ (calls[0].arguments.size(), 0u);
    EXPECT_EQ (calls[1].text, "window.ui.onParameterConfigChanged(3);");
    EXPECT_EQ (calls[2].functionName, "window.ui.presetChanged");
    EXPECT_EQ (calls[2].arguments[0].getString(), "init");
    EXPECT_EQ (calls[2].arguments[1].getFloat64(), 1.5);

    EXPECT_TRUE (connection.takeEvaluatedCalls().empty());
}
