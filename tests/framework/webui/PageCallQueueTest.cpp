/*
 * Checks the queue that carries function calls from any thread to a web page as script text. Calls
 * enter either through `push`, which takes a name and arguments, or through `pushRealtime`, which
 * takes a small event whose registered kind is turned into a call during `drain`. Draining hands
 * out each call as a string literal, and the helpers here collect those literals or parse them
 * back into the call's text. The tests cover escaping, refused names, order within a thread across
 * both ways in, and what happens when the realtime queue is full or a kind fails.
 */
#include "framework/webui/PageCallQueue.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using palvex::PageCallQueue;
using palvex::RealtimeEvent;
namespace value = choc::value;

namespace
{
// Relies on `drain` calling back before it returns, since the lambda refers to a local vector.
std::vector<std::string> drainLiterals (PageCallQueue& queue)
{
    std::vector<std::string> literals;
    queue.drain ([&] (const std::string& literal) { literals.push_back (literal); });
    return literals;
}

// What the page evaluates: the literal read back as the text it stands for.
std::vector<std::string> drainTexts (PageCallQueue& queue)
{
    std::vector<std::string> texts;
    for (const auto& literal : drainLiterals (queue))
        texts.push_back (choc::json::parse (literal).getString());
    return texts;
}

// Returns the number that events must carry in `kind`. The call it builds shows the event's index
// and first value, so tests can recognise each event in the drained text.
int addCountKind (PageCallQueue& queue)
{
    return queue.addRealtimeKind (
        [] (const RealtimeEvent& event)
        {
            return palvex::PageCall{"window.ui.count",
                                    {value::Value (event.index), value::Value (event.values[0])}};
        });
}
} // namespace

TEST (PageCallQueue, QueuesTheCallAsAStringLiteralOfItsText)
{
    PageCallQueue queue (16);
    queue.push ("window.ui.reloadPresets", {});
    EXPECT_EQ (drainLiterals (queue), std::vector<std::string>{R"("window.ui.reloadPresets();")"});
}

TEST (PageCallQueue, JoinsArgumentsWithABareCommaAndKeepsMemberOrder)
{
    auto object = value::createObject ("Thing");
    object.setMember ("z", 1);
    object.setMember ("a", value::createEmptyArray());

    PageCallQueue queue (16);
    queue.push ("window.ui.f", {value::Value ("x"), object, value::Value (2.5)});
    // Top-level arguments are joined by a comma alone, while an object within them keeps the
    // spaced form of the JSON writer. Member z stays ahead of a because it was added first.
    EXPECT_EQ (drainTexts (queue),
               std::vector<std::string>{R"(window.ui.f("x",{"z": 1, "a": []},2.5);)"});
}

TEST (PageCallQueue, TextThatCouldBreakTheScriptArrivesIntactOrReplaced)
{
    struct Case
    {
        std::string argument, expectedInPageText;
    };
    // The third argument needs its length of 13 because of the zero inside it. In the last two,
    // bytes that are not valid UTF-8 each become one replacement character, ef bf bd, so ff fe
    // gives two.
    const Case cases[] = {
        {"line\xe2\x80\xa8separator", R"("line\u2028separator")"},
        {"paragraph\xe2\x80\xa9separator", R"("paragraph\u2029separator")"},
        {std::string ("nul\0tab\tbell\x07", 13), R"("nul\u0000tab\u0009bell\u0007")"},
        {"quote\" back\\slash </script>", R"("quote\" back\\slash </script>")"},
        {"cut \xc3 off", "\"cut \xef\xbf\xbd off\""},
        {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };

    for (const auto& c : cases)
    {
        PageCallQueue queue (16);
        queue.push ("f", {value::Value (c.argument)});
        const auto literals = drainLiterals (queue);
        ASSERT_EQ (literals.size(), 1u);

        // The literal itself is plain script text: no raw control or separator characters.
        for (const auto ch : literals[0])
            EXPECT_GE (static_cast<unsigned char> (ch), 0x20) << c.expectedInPageText;
        EXPECT_EQ (literals[0].find ("\xe2\x80\xa8"), std::string::npos);

        EXPECT_EQ (choc::json::parse (literals[0]).getString(), "f(" + c.expectedInPageText + ");");
    }
}

TEST (PageCallQueue, RefusesNamesThatAreNotFunctionPaths)
{
    for (const auto* name :
         {"", "alert(1);x", "window.ui f", "a\"b", "window['x']", "f\n", "a/b", "ok\xc3\xa9"})
    {
        PageCallQueue queue (16);
        testing::internal::CaptureStderr();
        queue.push (name, {});
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE (drainLiterals (queue).empty()) << name;
        // Exactly one line for each refusal, even for the name that itself contains a line break.
        EXPECT_EQ (std::count (err.begin(), err.end(), '\n'), 1) << err;
    }

    // Letters, digits, dots, underscores and dollar signs do pass, so the refusals above are not
    // for every unusual name.
    PageCallQueue queue (16);
    queue.push ("window.ui.$set_2", {});
    EXPECT_EQ (drainLiterals (queue).size(), 1u);
}

TEST (PageCallQueue, KeepsEachThreadsOrderAcrossFourThreads)
{
    constexpr int numThreads = 4, callsPerThread = 1000;
    // Far smaller than the 4000 calls pushed, all of which must arrive: the capacity does not
    // limit `push`.
    PageCallQueue queue (16);

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&queue, &finished, t]
            {
                for (int i = 0; i < callsPerThread; ++i)
                    queue.push ("f", {value::Value (t), value::Value (i)});
                ++finished;
            });

    std::vector<int> next (numThreads, 0);
    int received = 0;
    const auto take = [&]
    {
        for (const auto& text : drainTexts (queue))
        {
            // Cuts off the leading "f(" and the closing ");", four characters in all, so
            // "f(2,17);" becomes "[2,17]".
            const auto args = choc::json::parse ("[" + text.substr (2, text.size() - 4) + "]");
            const auto thread = (size_t)args[0].castToInt64 (0);
            // Each thread's numbers must arrive without gaps or repeats; how the threads mix is
            // left open.
            EXPECT_EQ (args[1].castToInt64 (0), next[thread]++);
            ++received;
        }
    };

    while (finished < numThreads)
        take();
    for (auto& th : threads)
        th.join();
    // Collects calls that were pushed after the last pass of the loop had drained the queue.
    take();

    EXPECT_EQ (received, numThreads * callsPerThread);
}

TEST (PageCallQueue, ARealtimeEventGivesTheSameTextAsEval)
{
    PageCallQueue queue (16);
    const auto kind = addCountKind (queue);

    RealtimeEvent event;
    event.kind = kind;
    event.index = 7;
    event.values[0] = 0.25;
    ASSERT_TRUE (queue.pushRealtime (event));
    queue.push ("window.ui.count", {value::Value (7), value::Value (0.25)});

    const auto literals = drainLiterals (queue);
    ASSERT_EQ (literals.size(), 2u);
    EXPECT_EQ (literals[0], literals[1]);
}

TEST (PageCallQueue, RealtimeEventsInterleaveWithTheSameThreadsEvalsWhileDraining)
{
    constexpr int rounds = 3000;
    // The queue has room for 6000 events and only 3000 are pushed, so none can be dropped however
    // slowly the drain runs.
    PageCallQueue queue (rounds * 2);
    const auto kind = addCountKind (queue);

    // The producer alternates the two paths, numbering every call; the drain runs meanwhile.
    std::atomic<bool> done{false};
    std::thread producer (
        [&]
        {
            for (int i = 0; i < rounds * 2; i += 2)
            {
                RealtimeEvent event;
                event.kind = kind;
                // Events take the even numbers and plain calls the odd ones, so the texts count up
                // from 0 only if both ways in keep one common order.
                event.index = i;
                queue.pushRealtime (event);
                queue.push ("window.ui.count", {value::Value (i + 1), value::Value (0.0)});
            }
            done = true;
        });

    std::vector<std::string> texts;
    while (! done)
        for (auto& text : drainTexts (queue))
            texts.push_back (std::move (text));
    producer.join();
    for (auto& text : drainTexts (queue))
        texts.push_back (std::move (text));

    ASSERT_EQ (texts.size(), (size_t)rounds * 2);
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ (texts[i], "window.ui.count(" + std::to_string (i) + ",0.0);");
}

TEST (PageCallQueue, AFullRealtimeQueueDropsAndSaysSoOnce)
{
    PageCallQueue queue (4);
    const auto kind = addCountKind (queue);

    int accepted = 0;
    for (int i = 0; i < 100; ++i)
    {
        RealtimeEvent event;
        event.kind = kind;
        event.index = i;
        accepted += queue.pushRealtime (event) ? 1 : 0;
    }
    // The real capacity may be larger than the four requested, but must stay below 100 for the
    // test to see any drops.
    EXPECT_GE (accepted, 4);
    EXPECT_LT (accepted, 100);

    // Drops are reported while draining, not while pushing: one line with the total, which would
    // be 96 if four events were accepted.
    testing::internal::CaptureStderr();
    const auto texts = drainTexts (queue);
    const auto err = testing::internal::GetCapturedStderr();

    ASSERT_EQ (texts.size(), (size_t)accepted);
    // The earliest events survive and the later ones are dropped.
    for (int i = 0; i < accepted; ++i)
        EXPECT_EQ (texts[(size_t)i], "window.ui.count(" + std::to_string (i) + ",0.0);");
    EXPECT_NE (err.find ("Dropped " + std::to_string (100 - accepted)), std::string::npos) << err;
    EXPECT_EQ (std::count (err.begin(), err.end(), '\n'), 1);

    // Room again once drained.
    RealtimeEvent event;
    event.kind = kind;
    EXPECT_TRUE (queue.pushRealtime (event));
}

TEST (PageCallQueue, EventsOfARemovedOrFailingKindAreDroppedAlone)
{
    PageCallQueue queue (16);
    const auto removed = addCountKind (queue);
    // The return type is spelled out because a body that only throws would otherwise be taken to
    // return void. The exception must not escape from `drain`; its text is expected on standard
    // error.
    const auto throwing =
        queue.addRealtimeKind ([] (const RealtimeEvent&) -> palvex::PageCall
                               { throw std::runtime_error ("no such parameter"); });
    const auto badName = queue.addRealtimeKind (
        [] (const RealtimeEvent&) {
            return palvex::PageCall{"alert(1)//", {}};
        });
    const auto kept = addCountKind (queue);

    for (const auto kind : {removed, throwing, badName, kept})
    {
        RealtimeEvent event;
        event.kind = kind;
        // The index repeats the kind's number, so the surviving text shows which kind it came
        // from.
        event.index = kind;
        queue.pushRealtime (event);
    }
    // Removed while its event is still waiting, which shows that kinds are looked up when
    // draining, not when pushing.
    queue.removeRealtimeKind (removed);

    testing::internal::CaptureStderr();
    const auto texts = drainTexts (queue);
    const auto err = testing::internal::GetCapturedStderr();

    EXPECT_EQ (texts,
               std::vector<std::string>{"window.ui.count(" + std::to_string (kept) + ",0.0);"});
    EXPECT_NE (err.find ("no such parameter"), std::string::npos) << err;
}
