/*
 * Pins the exact text that passes between a page and PageScripts, in both directions. parseMessage
 * turns a posted body into a Message or nothing; answer runs a function on such a Message and
 * turns its result or its throw into a script that settles the page's pending call and then
 * deletes it. The other checks cover text put into JavaScript or HTML, where quoting decides
 * whether it stays data. Only strings are compared, so no view is needed.
 */
#include "platform/webview/PageScripts.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

using choc::ui::PageScripts;
namespace value = choc::value;

TEST (PageScripts, ReadsTheMessageThePageScriptPosts)
{
    const auto message =
        PageScripts::parseMessage (R"({"id": 2, "fn": "sampler_load", "params": [1, "x"]})");
    // The check has to stop the test here, because the lines below dereference the message.
    ASSERT_TRUE (message);
    EXPECT_EQ (message->id, 2);
    EXPECT_EQ (message->functionName, "sampler_load");
    EXPECT_EQ (choc::json::toString (message->params), R"([1, "x"])");
}

TEST (PageScripts, MessagesThatGetNoAnswer)
{
    // The bodies fail for different reasons: no JSON at all, JSON that is not an object, a missing
    // or non-string function name, an id that is 0, absent or not a number, an object cut off
    // before its brace, and a byte that is not valid UTF-8.
    for (const auto* body : {"", "not json", "[1, 2]", R"({"id": 2})", R"({"id": 2, "fn": 5})",
                             R"({"id": 0, "fn": "f", "params": []})",
                             R"({"fn": "f", "params": []})", R"({"id": "3", "fn": "f"})",
                             R"({"id": true, "fn": "f"})", "{\"id\": 2, \"fn\": \"f\"", "\xff"})
        EXPECT_FALSE (PageScripts::parseMessage (body)) << body;
}

TEST (PageScripts, AnswersResolveWithTheResultOrReject)
{
    PageScripts::Message message;
    message.id = 17;
    message.functionName = "f";
    message.params = value::createEmptyArray();

    EXPECT_EQ (PageScripts::answer ([] (const value::ValueView&) { return value::Value ("a\"b"); },
                                    message),
               R"(window._fnBindings[17].resolve("a\"b"); delete window._fnBindings[17];)");
    // A void result is written as null, so the page's call still resolves.
    EXPECT_EQ (
        PageScripts::answer ([] (const value::ValueView&) { return value::Value(); }, message),
        "window._fnBindings[17].resolve(null); delete window._fnBindings[17];");

    const auto rejected = "window._fnBindings[17].reject(); delete window._fnBindings[17];";
    EXPECT_EQ (PageScripts::answer ([] (const value::ValueView&) -> value::Value
                                    { throw std::runtime_error ("x"); },
                                    message),
               rejected);

    // An int is no std::exception, yet the page gets the same rejection. The one newline counted
    // below shows that exactly one line goes to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ (
        PageScripts::answer ([] (const value::ValueView&) -> value::Value { throw 42; }, message),
        rejected);
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ (std::count (err.begin(), err.end(), '\n'), 1) << err;
}

TEST (PageScripts, TheBindingScriptQuotesTheName)
{
    const auto script = PageScripts::getBindingScript ("odd\"name</script>");
    // The name becomes a quoted property key, so the quote inside it is escaped and does not end
    // the string.
    EXPECT_NE (script.find (R"(window["odd\"name</script>"])"), std::string::npos) << script;
    EXPECT_NE (script.find ("window.webkit.messageHandlers.external.postMessage"),
               std::string::npos);
}

TEST (PageScripts, DragScriptsCarryThePathsAsAJsonArray)
{
    EXPECT_EQ (
        PageScripts::getDragScript (PageScripts::dragDrop, {"/tmp/a b.wav", "/tmp/\"q\".sm2"}),
        R"(window.ui.handleDragDrop(["/tmp/a b.wav", "/tmp/\"q\".sm2"]))");
    EXPECT_EQ (PageScripts::getDragScript (PageScripts::dragEnter, {}),
               "window.ui.handleDragEnter([])");
}

TEST (PageScripts, TheErrorPageEscapesItsMessage)
{
    // The ampersand has to be replaced before the other characters, or the one in &lt; would be
    // escaped again and give &amp;lt;.
    EXPECT_EQ (PageScripts::getErrorPage ("<img src=x onerror=\"alert('1')\"> & more"),
               "<!DOCTYPE html><html><head><title>Error</title></head><body><h2>"
               "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt; &amp; more"
               "</h2></body></html>");
}
