/*
 * Puts containers and boxes under contention from several threads, to check that shared nodes
 * survive concurrent reading, editing and release. Each worker has a container object of its own,
 * and only the nodes behind it are shared, so the reference counts are where the threads meet.
 * Workers record wrong results in an atomic counter that the main thread asserts on after joining.
 * The tests on State also compare Counted::live with its starting value.
 */
#include "Counted.h"
#include "platform/persistent/box.h"
#include "platform/persistent/flex_vector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A newly built Sound accounts for two live Counted objects, the shared one behind data and the
// inline tag. Copying a Sound, as a chunk copy does, adds only another tag.
struct Sound
{
    immer::box<std::string> path;
    std::shared_ptr<Counted> data;
    Counted tag;
};

using State = immer::flex_vector<immer::vector<Sound>>;

State makeState (int groups, int sounds)
{
    State state;
    for (int g = 0; g < groups; ++g)
    {
        immer::vector<Sound> group;
        for (int s = 0; s < sounds; ++s)
            group = group.push_back (Sound{std::string ("sound " + std::to_string (s)),
                                           std::make_shared<Counted> (s), Counted (g)});
        state = state.push_back (group);
    }
    return state;
}

// Visits every element and follows both the box and the shared pointer, so a node freed too early
// is likely to show. makeState (1, 2) gives (0 + 0 + 7) + (1 + 0 + 7) = 15, as "sound 0" has 7
// characters.
long readAll (const State& state)
{
    long sum = 0;
    for (const auto& group : state)
        for (const auto& sound : group)
            sum += sound.data->value + sound.tag.value + (long)sound.path->size();
    return sum;
}

constexpr int threadCount = 8;

} // namespace

// Threads copy one state, read it, edit their copies and let go, while the thread that
// built it lets go too: whichever thread holds the last reference frees the nodes, and
// that must not race with the others' reads.
TEST (PersistentConcurrency, CopiesReadAndReleasedOnManyThreads)
{
    const auto liveBefore = Counted::live.load();
    for (int round = 0; round < 10; ++round)
    {
        // The optional lets this thread drop its own reference at a chosen moment, while the
        // workers are still reading.
        std::optional<State> original = makeState (40, 50);
        const long expectedSum = readAll (*original);
        // The extra place is for this thread, so that its reset() competes with the workers' first
        // reads.
        std::barrier start (threadCount + 1);
        std::atomic<int> mismatches{0};

        // Each lambda captures its copy here, on the building thread and before the barrier opens.
        // Copying *original inside a worker would race with reset().
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back (
                [&, t, copy = *original]() mutable
                {
                    start.arrive_and_wait();
                    if (readAll (copy) != expectedSum)
                        ++mismatches;
                    for (int i = 0; i < 20; ++i)
                    {
                        State local = copy;
                        const long before = readAll (local);
                        // Threads start at different groups: t = 3 and i = 19 pick group 22 of 40.
                        const auto at = (std::size_t) (t + i) % local.size();
                        auto edited = local.update (at,
                                                    [&] (const immer::vector<Sound>& group)
                                                    {
                                                        return group.set (
                                                            0, Sound{std::string ("edited"),
                                                                     std::make_shared<Counted> (t),
                                                                     Counted (i)});
                                                    });
                        // The source must read as before, the edit must show in sound 0, and the
                        // group's last sound, away from the edit, must still be the same object in
                        // both versions.
                        if (readAll (local) != before || edited[at][0].tag.value != i ||
                            &edited[at].back() != &local[at].back())
                            ++mismatches;
                        // Odd passes move the first group to the end, which goes through erase,
                        // take and concatenation but keeps the count at 40. Even passes carry the
                        // edited version forward.
                        copy = (i % 2 == 0) ? edited : local.erase (0) + local.take (1);
                    }
                });

        start.arrive_and_wait();
        original.reset();
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ (mismatches.load(), 0);
    }
    EXPECT_EQ (Counted::live.load(), liveBefore);
}

// A value built on one thread is handed over and released on another.
TEST (PersistentConcurrency, BuiltOnOneThreadReleasedOnAnother)
{
    const auto liveBefore = Counted::live.load();
    std::mutex lock;
    std::vector<State> handedOver;
    std::atomic<bool> done{false};

    std::thread builder (
        [&]
        {
            State state = makeState (4, 40);
            for (int i = 0; i < 300; ++i)
            {
                // Appends a group the state already holds, so one group is referenced from several
                // places. The size is 4 + i at pass i, so the index is simply i.
                state = state.push_back (state[(std::size_t)i % state.size()]);
                std::lock_guard<std::mutex> guard (lock);
                handedOver.push_back (state);
            }
            done = true;
        });

    std::thread releaser (
        [&]
        {
            for (;;)
            {
                // Declared outside the locked block, so the states are read and destroyed on this
                // thread without holding the mutex.
                std::vector<State> taken;
                {
                    std::lock_guard<std::mutex> guard (lock);
                    taken.swap (handedOver);
                }
                for (auto& state : taken)
                    (void)readAll (state);
                if (taken.empty() && done)
                    return;
                std::this_thread::yield();
            }
        });

    builder.join();
    releaser.join();
    EXPECT_EQ (Counted::live.load(), liveBefore);
}

TEST (PersistentConcurrency, BoxesCopiedAndReleasedOnManyThreads)
{
    for (int round = 0; round < 50; ++round)
    {
        std::optional<immer::box<Counted>> shared{immer::box<Counted>{Counted (round)}};
        std::barrier start (threadCount + 1);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back (
                [&, copy = *shared]() mutable
                {
                    start.arrive_and_wait();
                    for (int i = 0; i < 100; ++i)
                    {
                        // Takes a second reference to the value, then assigns it back to a box
                        // that already holds that same value. The count goes up and down on all
                        // threads at once, and the value must outlive every step.
                        auto again = copy;
                        if (again->value != round)
                            ++mismatches;
                        copy = again;
                    }
                });
        start.arrive_and_wait();
        shared.reset();
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ (mismatches.load(), 0);
    }
}
