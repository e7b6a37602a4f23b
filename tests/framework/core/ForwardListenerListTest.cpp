/*
 * Exercises a list of listener pointers that is called from first to last: order, duplicates,
 * removal in the middle of a call, and calls from two threads at once. Each test records the calls
 * it receives and compares them with what should have been reached.
 */
#include "framework/core/ForwardListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using palvex::ForwardListenerList;

namespace
{
struct Named
{
    std::string name;
    std::function<void()> onCall;
};

TEST (ForwardListenerList, CallsInTheOrderAddedAndTakesEachOnce)
{
    ForwardListenerList<Named> list;
    Named a{"a", {}}, b{"b", {}}, c{"c", {}};
    list.add (&a);
    list.add (&b);
    // The second add of a is ignored and does not move it to the end.
    list.add (&a);
    list.add (&c);

    std::string order;
    list.call ([&] (Named& n) { order += n.name; });
    EXPECT_EQ (order, "abc");
}

TEST (ForwardListenerList, ToleratesRemovalDuringACall)
{
    ForwardListenerList<Named> list;
    Named a{"a", {}}, b{"b", {}}, c{"c", {}};
    a.onCall = [&] { list.remove (&a); };
    // When b runs, c has not been reached yet, so it must be skipped in this same call.
    b.onCall = [&] { list.remove (&c); };
    for (auto* n : {&a, &b, &c})
        list.add (n);

    std::string order;
    list.call (
        [&] (Named& n)
        {
            order += n.name;
            if (n.onCall)
                n.onCall();
        });
    EXPECT_EQ (order, "ab");

    order.clear();
    list.call ([&] (Named& n) { order += n.name; });
    EXPECT_EQ (order, "b");

    list.remove (&b);
    EXPECT_TRUE (list.isEmpty());
    list.add (&c);
    order.clear();
    list.call ([&] (Named& n) { order += n.name; });
    EXPECT_EQ (order, "c");
}

TEST (ForwardListenerList, TwoThreadsMayCallAtOnce)
{
    ForwardListenerList<std::atomic<int>> list;
    std::atomic<int> first{0}, second{0};
    list.add (&first);
    list.add (&second);

    constexpr int callsPerThread = 20000;
    auto hammer = [&]
    {
        for (int i = 0; i < callsPerThread; ++i)
            list.call ([] (std::atomic<int>& n) { n.fetch_add (1); });
    };
    std::thread other (hammer);
    hammer();
    other.join();

    // Each thread adds 20000, so a skipped or doubled call would show as a total other than 40000.
    EXPECT_EQ (first.load(), 2 * callsPerThread);
    EXPECT_EQ (second.load(), 2 * callsPerThread);
}
} // namespace
