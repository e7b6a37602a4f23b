/*
 * Checks immer::vector as a value type: building, reading by index and iterator, bounds checks,
 * equality, and updates that return a new vector and leave the old one alone. Most expected
 * contents come from a local iota helper, in which each element equals its index. Address
 * comparisons then show how much an update shares with its source. The sizes lie around powers of
 * 32, where a chunk or index level fills up.
 */
#include "platform/persistent/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <numeric>
#include <ranges>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t chunk = immer::detail::leafCapacity<int>();

// Grows one push_back at a time, so building n elements passes through every smaller size and each
// change of tree depth on the way.
immer::vector<int> iota (int n)
{
    immer::vector<int> v;
    for (int i = 0; i < n; ++i)
        v = v.push_back (i);
    return v;
}

std::vector<int> toStd (const immer::vector<int>& v) { return {v.begin(), v.end()}; }

// Sizes around the chunk and the first two index levels.
const int sizes[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 1023, 1024, 1025, 1056, 32767, 32768, 32769};

} // namespace

TEST (Vector, BuildsFromInitializerListIteratorsAndPushBack)
{
    immer::vector<std::string> fromList{"a", "b", "c"};
    EXPECT_EQ (fromList.size(), 3u);
    EXPECT_EQ (fromList[1], "b");

    // List iterators cannot jump or be subtracted, so the constructor has to manage by stepping
    // through the range.
    std::list<std::string> source{"x", "y"};
    immer::vector<std::string> fromIterators (source.begin(), source.end());
    EXPECT_EQ (std::vector<std::string> (fromIterators.begin(), fromIterators.end()),
               std::vector<std::string> ({"x", "y"}));

    // These iterators produce values instead of references to stored elements.
    auto numbers = std::views::iota (0, 100);
    immer::vector<int> fromRange (numbers.begin(), numbers.end());
    EXPECT_EQ (fromRange, iota (100));

    immer::vector<int> empty;
    EXPECT_TRUE (empty.empty());
    EXPECT_EQ (empty.begin(), empty.end());
}

TEST (Vector, EverySizeReadsBackByIndexIteratorAndReverse)
{
    for (int n : sizes)
    {
        SCOPED_TRACE (n);
        auto v = iota (n);
        std::vector<int> expected (n);
        std::iota (expected.begin(), expected.end(), 0);

        ASSERT_EQ (v.size(), (std::size_t)n);
        EXPECT_EQ (toStd (v), expected);
        EXPECT_TRUE (std::equal (v.rbegin(), v.rend(), expected.rbegin(), expected.rend()));
        for (int i = 0; i < n; i += 7)
            ASSERT_EQ (v[i], i);
        if (n > 0)
        {
            EXPECT_EQ (v.front(), 0);
            EXPECT_EQ (v.back(), n - 1);
        }
        EXPECT_EQ (v.end() - v.begin(), n);
        // A vector built from a range must equal one grown by push_back, however each was
        // assembled.
        EXPECT_EQ (v, immer::vector<int> (expected.begin(), expected.end()));
    }
}

TEST (Vector, IteratorsJumpAcrossChunks)
{
    auto v = iota (5000);
    auto it = v.begin();
    // The position goes from 0 to 4097 and back to 97, and it[1000] then reads 1097 without moving
    // the iterator.
    it += 4097;
    EXPECT_EQ (*it, 4097);
    it -= 4000;
    EXPECT_EQ (*it, 97);
    EXPECT_EQ (it[1000], 1097);
    EXPECT_EQ (*(v.end() - 1), 4999);
    EXPECT_TRUE (std::is_sorted (v.begin(), v.end()));
    EXPECT_EQ (*std::lower_bound (v.begin(), v.end(), 3333), 3333);
    static_assert (std::random_access_iterator<immer::vector<int>::iterator>);
}

TEST (Vector, AtRejectsAnIndexPastTheEnd)
{
    auto v = iota (40);
    EXPECT_EQ (v.at (39), 39);
    EXPECT_THROW ((void)v.at (40), std::out_of_range);
    EXPECT_THROW ((void)immer::vector<int>{}.at (0), std::out_of_range);
}

TEST (Vector, SetAndUpdateRejectAnIndexPastTheEnd)
{
    auto v = iota (3);
    // Index 3 equals the size. set does not append there, and the callback of update has no
    // element to receive.
    EXPECT_THROW ((void)v.set (3, 0), std::out_of_range);
    EXPECT_THROW ((void)v.update (3, [] (int x) { return x; }), std::out_of_range);
    EXPECT_EQ (toStd (v), (std::vector<int>{0, 1, 2}));
}

TEST (Vector, UpdatesLeaveTheOldValueUnchanged)
{
    for (int n : sizes)
    {
        // set (0) and update (n - 1) both need at least one element.
        if (n == 0)
            continue;
        SCOPED_TRACE (n);
        auto old = iota (n);
        auto before = toStd (old);

        auto setFirst = old.set (0, -1);
        auto updatedLast = old.update (n - 1, [] (int x) { return x * 1000; });
        auto pushed = old.push_back (n);
        // Half of 1 rounds down to 0, so the smallest size also covers taking nothing.
        auto taken = old.take (n / 2);

        EXPECT_EQ (toStd (old), before);
        EXPECT_EQ (setFirst[0], -1);
        EXPECT_EQ (updatedLast[n - 1], (n - 1) * 1000);
        EXPECT_EQ (pushed.size(), (std::size_t)n + 1);
        EXPECT_EQ (pushed.back(), n);
        EXPECT_EQ (taken.size(), (std::size_t)n / 2);
        // A count beyond the size is clamped and gives back the whole contents.
        EXPECT_EQ (old.take (n + 5), old);
    }
}

TEST (Vector, CopiesShareEveryElement)
{
    auto v = iota (3000);
    auto copy = v;
    for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ (&copy[i], &v[i]);
}

TEST (Vector, SetSharesEverythingOutsideTheChunkItTouches)
{
    auto old = iota (3000);
    const std::size_t target = 1500;
    auto updated = old.set (target, -5);

    EXPECT_EQ (old[target], (int)target);
    EXPECT_EQ (updated[target], -5);

    std::size_t unshared = 0;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (&old[i] != &updated[i])
            ++unshared;
    // Only the chunk around index 1500 may be copied. The address check that follows makes sure
    // the changed element really is a separate object.
    EXPECT_LE (unshared, chunk);
    EXPECT_NE (&old[target], &updated[target]);
}

TEST (Vector, PushBackSharesAllButTheLastChunk)
{
    auto old = iota (2000);
    auto pushed = old.push_back (2000);
    std::size_t unshared = 0;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (&old[i] != &pushed[i])
            ++unshared;
    EXPECT_LE (unshared, chunk);
    // Everything except the final chunk's worth of elements must be shared, not merely enough
    // elements in total. Adding chunk to i avoids an unsigned subtraction that would wrap for a
    // short vector.
    for (std::size_t i = 0; i + chunk < old.size(); ++i)
        ASSERT_EQ (&old[i], &pushed[i]);
}

TEST (Vector, EqualityComparesElements)
{
    EXPECT_EQ (iota (100), iota (100));
    EXPECT_NE (iota (100), iota (101));
    EXPECT_NE (iota (100), iota (100).set (99, 0));
    // The same contents reached through set and through update compare equal, although the two
    // vectors were built separately.
    EXPECT_EQ (iota (100).set (50, 7), iota (100).update (50, [] (int) { return 7; }));
    EXPECT_EQ (immer::vector<int>{}, iota (0));
}

TEST (Vector, FailingUpdateFunctionLeavesTheVectorUsable)
{
    auto v = iota (100);
    // The exception from the callback must reach the caller, and v must still equal a freshly
    // built vector afterwards.
    EXPECT_THROW ((void)v.update (10, [] (int) -> int { throw std::runtime_error ("no"); }),
                  std::runtime_error);
    EXPECT_EQ (v, iota (100));
}
