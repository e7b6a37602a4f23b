// The audio thread's side of the tuning manager must neither allocate nor free. This program
// replaces the global allocation functions to count what happens while it runs.
#include "engine/TuningManager.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> frees{0};

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void release (void* memory) noexcept
{
    if (counting && memory != nullptr)
        ++frees;
    std::free (memory);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }

namespace
{
struct QuietListener : sampler2::TuningManager::Listener
{
    std::atomic<int> calls{0};
    void tuningLoaded() override { ++calls; }
};
} // namespace

TEST (TuningOnTheAudioThread, NeitherAllocatesNorFrees)
{
    testing_support::TempDir dir;
    const auto file = dir / "fifths.scl";
    ASSERT_TRUE (file.replaceWithText ("fifths\n2\n3/2\n2/1\n"));

    const mts::MtsLibrary library (QUORLIN_TEST_MTS_MASTER);
    sampler2::TuningManager manager (library);
    QuietListener listener;
    manager.addListener (&listener);

    manager.loadTuningFile (file);
    manager.resetTuning();
    testing_support::pumpMessagesFor (4 * sampler2::TuningManager::timerIntervalMs);
    auto presetTuning = std::make_unique<sampler2::SerializableTuning> ("preset", "one\n1\n2/1\n");

    std::thread audio (
        [&]
        {
            counting = true;
            double sum = 0.0;
            manager.installPendingTuning(); // the file's tuning
            manager.installPendingTuning(); // the reset
            manager.exchangeCurrentTuning (presetTuning);
            for (const int mode : {0, 1, 2, 7})
            {
                manager.setMode (mode);
                for (int note = 0; note < 128; ++note)
                    sum += manager.retuningInSemitones (note + 0.5, note % 16 + 1);
            }
            counting = false;
            EXPECT_TRUE (std::isfinite (sum));
        });
    audio.join();

    EXPECT_EQ (listener.calls, 7);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    manager.removeListener (&listener);
}
