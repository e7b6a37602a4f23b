/*
 * Tests WebUIConnection without a working web view. wrapFn is checked alone: it turns a bound
 * function's result or std::exception into a status response and lets other throws through. The
 * remaining tests cover a failed view creation, with its exception and its entry in the error log,
 * and several threads queueing calls while the message thread's timer takes them. TempHome comes
 * first in those tests, so it outlives the connection that uses it.
 */
#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebUIConnection.h"
#include "platform/choc/Json.h"
#include "platform/webview/WebView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <typeinfo>

using palvex::WebUIConnection;
namespace value = choc::value;

TEST (WrapFn, AnswersWithAResponse)
{
    const auto ok = WebUIConnection::wrapFn ([] (const value::ValueView& args)
                                             { return value::Value (args[0]); });
    // The outer array is the argument list, so args[0] is the inner [1, 2].
    const auto args = choc::json::parse ("[[1, 2]]");
    const auto response = ok (args);
    EXPECT_EQ (response.getObjectTypeName(), "Response");
    EXPECT_EQ (choc::json::toString (response), R"({"status": "ok", "data": [1, 2]})");

    const auto failing =
        WebUIConnection::wrapFn ([] (const value::ValueView& a) { return value::Value (a[3]); });
    EXPECT_EQ (choc::json::toString (failing (args)),
               R"({"status": "error", "error": "Index out of range"})");

    // Wrapping an empty function succeeds; the failure appears when the wrapper is called. Only
    // the beginning of the response is compared, since rfind from position 0 matches nowhere but
    // at the start, and the wording of the error is left open.
    const auto empty = WebUIConnection::wrapFn ({});
    EXPECT_EQ (choc::json::toString (empty (args)).rfind (R"({"status": "error", "error": ")", 0),
               0u);
}

TEST (WrapFn, LetsOtherThrowsPass)
{
    const auto wrapped =
        WebUIConnection::wrapFn ([] (const value::ValueView&) -> value::Value { throw 42; });
    // An int is no std::exception, so it leaves the wrapper and is left to the caller, as
    // PageScripts::answer does by rejecting.
    EXPECT_THROW (wrapped (value::createEmptyArray()), int);
}

TEST (WebUIConnectionWithoutADisplay, CreatingAViewFailsAndSaysSoInTheErrorLog)
{
    testing_support::TempHome home;
    const auto* display = std::getenv ("DISPLAY");
    // The text is copied because the pointer from getenv may no longer be valid once the variable
    // is removed.
    const std::string savedDisplay = display != nullptr ? display : "";
    unsetenv ("DISPLAY");

    palvex::BinaryDataAssetServer server ({}, {});
    {
        WebUIConnection connection (server);
        connection.bind ("f", [] (const value::ValueView&) { return value::Value(); });

        try
        {
            connection.createWebView();
            ADD_FAILURE() << "a view was made without a display";
        }
        catch (const std::exception& e)
        {
            // The handler would also take derived exceptions, so the exact type is compared.
            EXPECT_TRUE (typeid (e) == typeid (std::exception)) << typeid (e).name();
        }
        EXPECT_EQ (connection.getNumLiveViews(), 0);

        // The kit itself says so too, and does nothing.
        choc::ui::WebView view ({});
        EXPECT_FALSE (view.loadedOK());
        EXPECT_FALSE (view.bind ("g", [] (const value::ValueView&) { return value::Value(); }));
        EXPECT_FALSE (view.evaluateJavascript ("1"));
        EXPECT_EQ (view.getViewHandle(), 0u);
    }

    // A variable that was unset or empty before is left unset.
    if (! savedDisplay.empty())
        setenv ("DISPLAY", savedDisplay.c_str(), 1);

    const auto log = home.getConfigHome()
                         .getChildFile ("palvex/quorlin piano lite/error-log.txt")
                         .loadFileAsString();
    const auto lines = juce::StringArray::fromLines (log);
    // indexOf looks for a whole line equal to this text; the reason stands on the line after it.
    // If the entry were absent, first + 1 would be 0 and point at an unrelated line, hence the
    // assertion.
    const auto first = lines.indexOf ("webview creation failed");
    ASSERT_NE (first, -1) << log;
    EXPECT_EQ (lines[first + 1], "Failed to load WebView") << log;
}

TEST (WebUIConnectionWithoutADisplay, ThreadsQueueWhileTheTimerDrops)
{
    testing_support::TempHome home;
    palvex::BinaryDataAssetServer server ({}, {});
    WebUIConnection connection (server);

    // No view is live, so every call is taken by the timer and dropped.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    // Four threads queue 1000 calls each. The thread number is captured by value because t changes
    // while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&connection, &finished, t]
            {
                for (int i = 0; i < 1000; ++i)
                    connection.eval ("window.ui.count", {value::Value (t), value::Value (i)});
                ++finished;
            });

    // Pumping while the threads still push lets the timer take calls at the same time as they
    // arrive. The wait ends when all four have finished or after 20 seconds, and the joins follow
    // either way.
    testing_support::pumpMessagesUntil ([&] { return finished == 4; }, 20000);
    for (auto& thread : threads)
        thread.join();
    // Three more intervals give the timer time to take what was queued last.
    testing_support::pumpMessagesFor (3 * WebUIConnection::deliveryIntervalMs);
    EXPECT_EQ (connection.getNumLiveViews(), 0);
}
