#include "platform/persistent/box.h"
#include "platform/persistent/flex_vector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

// Counts this thread's allocations while a test asks for it: mapping states are copied on
// the audio thread, which must never allocate.
namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

struct Layer
{
    immer::vector<immer::vector<std::string>> groups;
    immer::box<std::string> name;
};

template <typename Fn> long allocationsDuring (Fn&& fn)
{
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations;
}

} // namespace

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    auto a = (std::size_t)alignment;
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (PersistentCopy, CopyingReadingAndReleasingCopiesNeverAllocates)
{
    immer::flex_vector<Layer> layers;
    for (int l = 0; l < 40; ++l)
    {
        immer::vector<immer::vector<std::string>> groups;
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
            plain = moved;
            std::size_t total = 0;
            for (const auto& l : copy)
                for (const auto& group : l.groups)
                    total += group.size() + l.name->size();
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
