/*
 * Checks what a page receives when calls are queued through a connection. A test opens one or more
 * views, queues calls with eval or evalRealtime, then waits until the page has reported the calls
 * it ran. Each report carries a name and argument values, so order, count and content can be
 * compared with what was queued.
 */
#include "tests/framework/webui/view/ViewTestSupport.h"

#include <atomic>
#include <thread>

using view_tests::ViewFixture;
namespace value = choc::value;

namespace
{
using DeliveryToViews = ViewFixture;

std::string nameOf (const value::ValueView& call)
{
    return call["name"].castToType<std::string> ("");
}
} // namespace

TEST_F (DeliveryToViews, EveryLiveViewRunsAQueuedCallOnce)
{
    auto& first = openView();
    auto& second = openView();

    connection.eval ("window.ui.presetChanged", {value::Value ("init"), value::Value (2)});

    for (auto* open : {&first, &second})
    {
        const auto calls = waitForCalls (*open, 1);
        // A second delivery would come after the first, so the loop runs for another 100 ms before
        // the view is asked again.
        testing_support::pumpMessagesFor (100);
        const auto more = takeCalls (*open);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_TRUE (more.empty());
        EXPECT_EQ (choc::json::toString (calls[0]),
                   R"({"name": "presetChanged", "args": ["init", 2]})");
    }
}

TEST_F (DeliveryToViews, FourThreadsKeepTheirOwnOrder)
{
    auto& open = openView();

    constexpr int numThreads = 4, callsPerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [this, t]
            {
                for (int i = 0; i < callsPerThread; ++i)
                    connection.eval ("window.ui.count", {value::Value (t), value::Value (i)});
            });
    // Joining first means the 4000 calls are queued before the test starts waiting for them.
    for (auto& thread : threads)
        thread.join();

    const auto calls = waitForCalls (open, numThreads * callsPerThread);
    ASSERT_EQ (calls.size(), (size_t)numThreads * callsPerThread);

    // Holds the next index due from each thread. Calls of different threads may interleave freely:
    // (0,0), (2,0), (0,1) passes, but (0,1) ahead of (0,0) fails because 1 is not the expected 0.
    std::vector<int64_t> next (numThreads, 0);
    for (const auto& call : calls)
    {
        const auto thread = (size_t)call["args"][0].castToInt64 (0);
        ASSERT_EQ (call["args"][1].castToInt64 (-1), next[thread]++);
    }
}

TEST_F (DeliveryToViews, CallsQueuedWithNoLiveViewAreDropped)
{
    auto& open = openView();
    connection.removeWebview (*open.view);

    connection.eval ("window.ui.lost", {});
    // The loop has to run while no view is registered; otherwise the call could still be waiting
    // when the view is set up again.
    testing_support::pumpMessagesFor (100);

    connection.setupWebview (*open.view);
    connection.eval ("window.ui.kept", {});

    const auto calls = waitForCalls (open, 1);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (nameOf (calls[0]), "kept");
}

TEST_F (DeliveryToViews, TextArrivesIntactOrAsReplacementCharacters)
{
    auto& open = openView();

    // The first literal is split before "break" because b is a hex digit and would be read as part
    // of the escape. The second text needs its length, 9, since it holds a NUL.
    connection.eval ("window.ui.text",
                     {value::Value ("line\xe2\x80\xa8"
                                    "break\xe2\x80\xa9"),
                      value::Value (std::string ("nul\0bell\x07", 9)),
                      value::Value ("bad \xff\xc3 bytes"),
                      value::Value ("</script><script>window.ui.injected()</script>"),
                      value::Value ("\xf0\x9f\x8e\xb9 \xc3\xa9")});

    const auto calls = waitForCalls (open, 1);
    ASSERT_EQ (calls.size(), 1u);
    const auto args = calls[0]["args"];
    EXPECT_EQ (args[0].getString(), "line\xe2\x80\xa8"
                                    "break\xe2\x80\xa9");
    EXPECT_EQ (args[1].getString(), std::string ("nul\0bell\x07", 9));
    // 0xFF cannot start a UTF-8 sequence, and 0xC3 needs a continuation byte but a space follows,
    // so each becomes one U+FFFD, written EF BF BD.
    EXPECT_EQ (args[2].getString(), "bad \xef\xbf\xbd\xef\xbf\xbd bytes");
    EXPECT_EQ (args[3].getString(), "</script><script>window.ui.injected()</script>");
    EXPECT_EQ (args[4].getString(), "\xf0\x9f\x8e\xb9 \xc3\xa9");
}

TEST_F (DeliveryToViews, RealtimeEventsReachThePageInOrderWithEvals)
{
    auto& open = openView();
    const auto kind = connection.addRealtimeEventKind (
        [] (const palvex::RealtimeEvent& e) {
            return palvex::PageCall{"window.ui.onParameterConfigChanged", {value::Value (e.index)}};
        });

    connection.eval ("window.ui.before", {});
    palvex::RealtimeEvent event;
    event.kind = kind;
    event.index = 4;
    ASSERT_TRUE (connection.evalRealtime (event));
    connection.eval ("window.ui.after", {});

    const auto calls = waitForCalls (open, 3);
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (nameOf (calls[0]), "before");
    EXPECT_EQ (choc::json::toString (calls[1]),
               R"({"name": "onParameterConfigChanged", "args": [4]})");
    EXPECT_EQ (nameOf (calls[2]), "after");
}
