/*
 * Exercises a set of pointers with a fixed capacity, whose insert and erase report whether they
 * changed anything. Contents are compared as ordered lists, since iteration follows insertion
 * order even after an erase.
 */
#include "engine/common/FixedPointerSet.h"

#include <gtest/gtest.h>

#include <vector>

using sampler2::FixedPointerSet;

namespace
{
template <typename Set> std::vector<int*> contentsOf (const Set& set)
{
    return {set.begin(), set.end()};
}
} // namespace

TEST (FixedPointerSet, RefusesADuplicateAndAnInsertPastItsRoom)
{
    int a = 0, b = 0, c = 0;
    FixedPointerSet<int, 2> set;
    EXPECT_TRUE (set.insert (&a));
    // Refused as a duplicate while there is still room for one more, so the refusal cannot come
    // from the set being full.
    EXPECT_FALSE (set.insert (&a));
    EXPECT_TRUE (set.insert (&b));
    EXPECT_FALSE (set.insert (&c)); // full
    EXPECT_EQ (contentsOf (set), (std::vector<int*>{&a, &b}));
    EXPECT_FALSE (set.contains (&c));
}

TEST (FixedPointerSet, ErasingKeepsTheOthersInInsertionOrder)
{
    int items[4]{};
    FixedPointerSet<int, 4> set;
    for (auto& item : items)
        set.insert (&item);
    EXPECT_TRUE (set.erase (&items[1]));
    EXPECT_FALSE (set.erase (&items[1]));
    // The gap closes without reordering: 0, 1, 2, 3 becomes 0, 2, 3, where moving the last item
    // into the gap would give 0, 3, 2.
    EXPECT_EQ (contentsOf (set), (std::vector<int*>{&items[0], &items[2], &items[3]}));
    EXPECT_TRUE (set.erase (&items[3]));
    EXPECT_TRUE (set.insert (&items[1])); // room again, at the end
    EXPECT_EQ (contentsOf (set), (std::vector<int*>{&items[0], &items[2], &items[1]}));
}

TEST (FixedPointerSet, ACopyTakesAsManyAsItsRoomHolds)
{
    int items[3]{};
    FixedPointerSet<int, 3> whole;
    for (auto& item : items)
        whole.insert (&item);
    FixedPointerSet<int, 2> smaller;
    smaller.insert (&items[2]);
    // The copy replaces items[2], held before, and stops after the first two of three.
    smaller.copyFrom (whole);
    EXPECT_EQ (contentsOf (smaller), (std::vector<int*>{&items[0], &items[1]}));
    whole.clear();
    smaller.copyFrom (whole);
    EXPECT_TRUE (smaller.empty());
}
