/*
 * Checks that copying, reading, assigning and releasing these containers causes no heap
 * allocation. All data is built before counting starts, and the measured lambda then only takes
 * and drops references. A second test shows that the counter does notice an update, so the zero in
 * the first one means something.
 */
#include "platform/persistent/box.h"
#include "platform/persistent/flex_vector.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

#include <string>

// Mapping states are copied on the audio thread, which must never allocate.
namespace
{
struct Layer
{
    immer::vector<immer::vector<std::string>> groups;
    immer::box<std::string> name;
};

template <typename Fn> long allocationsDuring (Fn&& fn)
{
    return testing_support::countAllocations (fn).allocations;
}
} // namespace

TEST (PersistentCopy, CopyingReadingAndReleasingCopiesNeverAllocates)
{
    immer::flex_vector<Layer> layers;
    for (int l = 0; l < 40; ++l)
    {
        immer::vector<immer::vector<std::string>> groups;
        // The string is too long for the usual small-string buffers, so a deep copy would allocate
        // and be counted.
        for (int g = 0; g < 40; ++g)
            groups = groups.push_back (immer::vector<std::string>{"a long enough sound path"});
        layers = layers.push_back (Layer{groups, std::string ("layer")});
    }
    immer::vector<int> plain{1, 2, 3};
    immer::box<std::string> name{std::string ("a name too long for the small buffer")};

    long count = allocationsDuring (
        [&]
        {
            auto copy = layers;
            auto layer = copy[17];
            auto boxCopy = name;
            immer::flex_vector<int> converted = plain;
            immer::vector<int> moved = std::move (plain);
            // Refills the vector that was just moved from, through copy assignment.
            plain = moved;
            std::size_t total = 0;
            for (const auto& l : copy)
                for (const auto& group : l.groups)
                    total += group.size() + l.name->size();
            // Each of the 40 * 40 groups adds its single string plus the 5 characters of "layer",
            // 9600 in total.
            EXPECT_EQ (total, 40u * 40u * 6u);
            copy = layers;
            boxCopy = immer::box<std::string> (name);
        });
    EXPECT_EQ (count, 0);
}

TEST (PersistentCopy, UpdatesDoAllocate)
{
    immer::vector<int> plain{1, 2, 3};
    // The counter works: an update must allocate its new chunk.
    EXPECT_GT (allocationsDuring ([&] { (void)plain.set (0, 5); }), 0);
}
