/*
 * Checks that a thread can queue realtime events for the page without allocating or freeing, first
 * on a bare PageCallQueue and then through WebUIConnection. A kind is registered beforehand with a
 * function that builds the PageCall. The posting thread then hands over only a plain
 * RealtimeEvent, and the strings and argument lists are made later, when the queue is drained.
 */
#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/PageCallQueue.h"
#include "framework/webui/WebUIConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

using palvex::PageCallQueue;
using palvex::RealtimeEvent;
namespace value = choc::value;

TEST (RealtimePageCalls, PostingAPresetsWorthOfEventsAllocatesNothing)
{
    constexpr int numParameters = 200;
    // Nothing is drained during the burst, so the queue needs room for all 201 events: 200
    // parameter changes and the final preset change.
    PageCallQueue queue (numParameters + 1);

    const auto configChanged = queue.addRealtimeKind (
        [] (const RealtimeEvent& e)
        {
            return palvex::PageCall{
                "window.ui.onParameterConfigChanged",
                {value::Value (e.index), value::Value (e.values[0]), value::Value (e.values[1])}};
        });
    const auto presetChanged = queue.addRealtimeKind (
        [] (const RealtimeEvent&) {
            return palvex::PageCall{"window.ui.presetChanged", {}};
        });

    // The results are gathered in a flag and checked after the counted section, which keeps the
    // test's own checks out of the count.
    bool allQueued = true;
    const auto counts = testing_support::countAllocationsOnNewThread (
        [&]
        {
            for (int i = 0; i < numParameters; ++i)
            {
                RealtimeEvent event;
                event.kind = configChanged;
                event.index = i;
                // Event 3 carries 1.5 and 1.0 in its first two values, the only ones its kind's
                // function reads.
                event.values = {0.5 * i, 1.0, 0.0, 0.0};
                // The push stands left of the &&, so later events are still queued after one has
                // failed.
                allQueued = queue.pushRealtime (event) && allQueued;
            }
            RealtimeEvent last;
            last.kind = presetChanged;
            allQueued = queue.pushRealtime (last) && allQueued;
        });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_TRUE (allQueued);

    // What the page gets is what eval would have queued.
    PageCallQueue reference (1);
    // The reference was made with room for 1 but takes all 201 calls, so that number does not cap
    // push.
    for (int i = 0; i < numParameters; ++i)
        reference.push ("window.ui.onParameterConfigChanged",
                        {value::Value (i), value::Value (0.5 * i), value::Value (1.0)});
    reference.push ("window.ui.presetChanged", {});

    std::vector<std::string> got, expected;
    queue.drain ([&] (const std::string& literal) { got.push_back (literal); });
    reference.drain ([&] (const std::string& literal) { expected.push_back (literal); });
    // Comparing whole lists checks the order as well as the text.
    EXPECT_EQ (got, expected);
}

TEST (RealtimePageCalls, TheConnectionTakesThemWithoutAllocating)
{
    testing_support::TempHome home;
    palvex::BinaryDataAssetServer server ({}, {});
    palvex::WebUIConnection connection (server, 64);
    const auto kind = connection.addRealtimeEventKind (
        [] (const RealtimeEvent& e) {
            return palvex::PageCall{"window.ui.f", {value::Value (e.index)}};
        });

    int queued = 0;
    const auto counts = testing_support::countAllocationsOnNewThread (
        [&]
        {
            // As many events as the size given to the connection, so the last one takes the last
            // place.
            for (int i = 0; i < 64; ++i)
            {
                RealtimeEvent event;
                event.kind = kind;
                event.index = i;
                queued += connection.evalRealtime (event) ? 1 : 0;
            }
        });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (queued, 64);
}
