/*
 * Compares flex_vector with std::vector over the operations that change its structure:
 * concatenation, insert, erase, take and drop. Contents are checked by copying back to
 * std::vector, and sharing by comparing element addresses between versions. Sizes and positions
 * cluster around chunk borders, where nodes are split or merged, and a long random run combines
 * the operations. The tests also check that earlier versions keep their contents.
 */
#include "platform/persistent/flex_vector.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
// Number of ints in one full leaf, used as the unit for how many elements an edit may copy.
constexpr std::size_t chunk = immer::detail::leafCapacity<int>();

using Flex = immer::flex_vector<int>;

std::vector<int> range (int first, int n)
{
    std::vector<int> v (n);
    std::iota (v.begin(), v.end(), first);
    return v;
}

Flex flex (const std::vector<int>& v) { return Flex (v.begin(), v.end()); }
std::vector<int> toStd (const Flex& v) { return {v.begin(), v.end()}; }

// Sizes around the chunk and the first index level.
const int sizes[] = {0, 1, 2, 17, 31, 32, 33, 64, 65, 1000, 1024, 1025, 1057};

// Counts the elements that two versions do not share, by address. Separate start positions allow
// for elements that moved: after erase (1234), old index 1235 is compared with new index 1234.
// Both ranges must hold n elements, since indexing is not guarded here.
std::size_t unsharedElements (const Flex& a, std::size_t aFirst, const Flex& b, std::size_t bFirst,
                              std::size_t n)
{
    std::size_t unshared = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (&a[aFirst + i] != &b[bFirst + i])
            ++unshared;
    return unshared;
}

} // namespace

TEST (FlexVector, ConcatenationOfEveryPairOfSizes)
{
    for (int left : sizes)
        for (int right : sizes)
        {
            SCOPED_TRACE (std::to_string (left) + " + " + std::to_string (right));
            auto a = flex (range (0, left));
            // The right side continues where the left one stops, so in the joined vector each
            // index equals its value.
            auto b = flex (range (left, right));
            auto joined = a + b;
            ASSERT_EQ (toStd (joined), range (0, left + right));
            for (int i = 0; i < left + right; i += 13)
                ASSERT_EQ (joined[i], i);
            EXPECT_EQ (toStd (a), range (0, left));
            EXPECT_EQ (toStd (b), range (left, right));
        }
}

TEST (FlexVector, InsertAndEraseAtEveryInterestingPosition)
{
    for (int n : sizes)
    {
        auto original = range (0, n);
        auto v = flex (original);
        // For small n, some positions are out of range or repeated. With n = 0, only position 0
        // passes the check below.
        std::vector<int> positions{
            0, 1, n / 2, n - 1, n, (int)chunk - 1, (int)chunk, (int)chunk + 1};
        for (int p : positions)
        {
            if (p < 0 || p > n)
                continue;
            SCOPED_TRACE (std::to_string (n) + " at " + std::to_string (p));

            auto expected = original;
            expected.insert (expected.begin() + p, -1);
            ASSERT_EQ (toStd (v.insert (p, -1)), expected);

            // Position n is valid for insert, take and drop, but there is no element there to
            // erase.
            if (p < n)
            {
                expected = original;
                expected.erase (expected.begin() + p);
                ASSERT_EQ (toStd (v.erase (p)), expected);
            }
            for (int length : {0, 1, 31, 32, 33, 100})
            {
                // Clamped to the end: n = 33, p = 31 and length 32 erase [31, 33). Length 0 gives
                // an empty range, which must leave the contents equal.
                int last = std::min (n, p + length);
                expected = original;
                expected.erase (expected.begin() + p, expected.begin() + last);
                ASSERT_EQ (toStd (v.erase (p, last)), expected);
            }
            ASSERT_EQ (toStd (v.take (p)), range (0, p));
            ASSERT_EQ (toStd (v.drop (p)), range (p, n - p));
        }
        EXPECT_EQ (toStd (v), original);
    }
}

TEST (FlexVector, OutOfRangeStructuralEditsThrowAndChangeNothing)
{
    auto v = flex (range (0, 40));
    // Inserting at 40 would append, so 41 is the first position out of range.
    EXPECT_THROW ((void)v.insert (41, 0), std::out_of_range);
    EXPECT_THROW ((void)v.erase (40), std::out_of_range);
    EXPECT_THROW ((void)v.erase (10, 41), std::out_of_range);
    EXPECT_THROW ((void)v.erase (20, 10), std::out_of_range);
    EXPECT_THROW ((void)Flex{}.erase (0), std::out_of_range);
    // Unlike insert and erase, take and drop accept a count beyond the size: take returns
    // everything and drop returns nothing.
    EXPECT_EQ (v.take (100), v);
    EXPECT_TRUE (v.drop (100).empty());
    EXPECT_EQ (toStd (v), range (0, 40));
}

TEST (FlexVector, RandomEditsMatchStdVectorAndEveryEarlierVersionStays)
{
    // A fixed seed makes a failing step repeatable with the same standard library.
    std::mt19937 random (20240611);
    // The upper bound is included, so pick (size - 1) gives an element index and pick (size) a
    // position that may be the end. Callers must not pass size - 1 for an empty vector, where it
    // would wrap.
    auto pick = [&] (std::size_t n)
    { return std::uniform_int_distribution<std::size_t> (0, n) (random); };

    struct Version
    {
        Flex flex;
        std::vector<int> expected;
    };
    std::vector<Version> history{{Flex{}, {}}};
    int next = 0;

    for (int step = 0; step < 3000; ++step)
    {
        // Starts from a random earlier version, so the history branches and many versions share
        // chunks. The reference is used only before history.push_back, which may reallocate.
        const auto& base = history[pick (history.size() - 1)];
        auto v = base.flex;
        auto e = base.expected;
        auto n = e.size();

        // Ten outcomes, 0 to 9. The default takes 7, 8 and 9, so about three steps in ten
        // concatenate.
        switch (pick (9))
        {
        case 0:
            v = v.push_back (next);
            e.push_back (next++);
            break;
        case 1:
            v = v.push_front (next);
            e.insert (e.begin(), next++);
            break;
        case 2:
        {
            auto p = pick (n);
            v = v.insert (p, next);
            e.insert (e.begin() + (std::ptrdiff_t)p, next++);
            break;
        }
        case 3:
            if (n > 0)
            {
                auto p = pick (n - 1);
                v = v.erase (p);
                e.erase (e.begin() + (std::ptrdiff_t)p);
            }
            break;
        case 4:
        {
            auto first = pick (n);
            // Choosing a length from what is left keeps first <= last <= n.
            auto last = first + pick (n - first);
            v = v.erase (first, last);
            e.erase (e.begin() + (std::ptrdiff_t)first, e.begin() + (std::ptrdiff_t)last);
            break;
        }
        case 5:
            if (n > 0)
            {
                auto p = pick (n - 1);
                v = v.set (p, next);
                e[p] = next++;
            }
            break;
        case 6:
        {
            auto k = pick (n);
            if (random() % 2 == 0)
            {
                v = v.take (k);
                e.resize (k);
            }
            else
            {
                v = v.drop (k);
                e.erase (e.begin(), e.begin() + (std::ptrdiff_t)k);
            }
            break;
        }
        default:
        {
            const auto& other = history[pick (history.size() - 1)];
            v = v + other.flex;
            e.insert (e.end(), other.expected.begin(), other.expected.end());
            break;
        }
        }

        ASSERT_EQ (v.size(), e.size()) << "step " << step;
        ASSERT_EQ (toStd (v), e) << "step " << step;
        if (! e.empty())
        {
            auto p = pick (e.size() - 1);
            ASSERT_EQ (v[p], e[p]) << "step " << step;
        }
        // Larger results are checked but not kept. With at most 4999 elements on each side, a
        // concatenation stays below 10000, so sizes cannot keep doubling.
        if (e.size() < 5000)
            history.push_back ({v, e});
    }

    // Every stored version is read again at the end, because an edit that wrote into a shared
    // chunk would damage an older version without failing its own step.
    for (const auto& version : history)
        ASSERT_EQ (toStd (version.flex), version.expected);
}

TEST (FlexVector, ConcatenationSharesTheChunksAwayFromTheSeam)
{
    auto a = flex (range (0, 1000));
    auto b = flex (range (1000, 1500));
    auto joined = a + b;
    // Elements of a keep their index and those of b move up by a.size(). Each side may lose at
    // most one chunk's worth of sharing to the merge at the seam.
    EXPECT_LE (unsharedElements (a, 0, joined, 0, a.size()), chunk);
    EXPECT_LE (unsharedElements (b, 0, joined, a.size(), b.size()), chunk);

    // A left side of whole chunks leaves nothing to merge at the seam.
    auto whole = flex (range (0, 4 * (int)chunk));
    auto wholeJoined = whole + b;
    EXPECT_EQ (unsharedElements (whole, 0, wholeJoined, 0, whole.size()), 0u);
    EXPECT_EQ (unsharedElements (b, 0, wholeJoined, whole.size(), b.size()), 0u);
}

TEST (FlexVector, EraseAndInsertShareTheChunksAwayFromTheCut)
{
    auto v = flex (range (0, 3000));
    auto erased = v.erase (1234);
    // The two sums cover what lies before and after the erased element, 1234 and 1765 elements.
    // Together they may copy two chunks' worth around the cut.
    EXPECT_LE (unsharedElements (v, 0, erased, 0, 1234) +
                   unsharedElements (v, 1235, erased, 1234, 3000 - 1235),
               2 * chunk);

    // Elements from 2000 on move up by one, hence the comparison with 2001 for the remaining 1000.
    auto inserted = v.insert (2000, -1);
    EXPECT_LE (unsharedElements (v, 0, inserted, 0, 2000) +
                   unsharedElements (v, 2000, inserted, 2001, 1000),
               2 * chunk);
    EXPECT_EQ (inserted[2000], -1);
}

TEST (FlexVector, RepeatedEditsKeepChunksFull)
{
    // Inserting at one place again and again must not leave a trail of tiny chunks: the
    // number of distinct chunks stays near size / capacity.
    Flex v = flex (range (0, 200));
    for (int i = 0; i < 2000; ++i)
        v = v.insert (100, i);
    // A new chunk is counted wherever an element does not directly follow its predecessor in
    // memory.
    std::size_t chunks = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (i == 0 || &v[i] != &v[i - 1] + 1)
            ++chunks;
    // Allows chunks to be about half full on average. For the final 2200 elements, a capacity of
    // 32 would permit 4400 / 32 + 1 = 138 chunks.
    EXPECT_LE (chunks, 2 * v.size() / chunk + 1);
}

TEST (FlexVector, ConvertsFromVectorSharingItsElements)
{
    immer::vector<std::string> plain{"a", "b", "c"};
    plain = plain.push_back ("d");
    immer::flex_vector<std::string> converted = plain;
    ASSERT_EQ (converted.size(), 4u);
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ (&converted[i], &plain[i]);

    // Appending to the converted vector must not reach the vector it shares elements with.
    auto appended = converted + immer::flex_vector<std::string>{"e"};
    EXPECT_EQ (appended.back(), "e");
    EXPECT_EQ (plain.size(), 4u);
}
