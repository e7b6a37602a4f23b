// The audio thread's side of the tuning manager must neither allocate, free nor lock a mutex.
// This program replaces the global allocation functions and the mutex lock to count what
// happens while it runs.
#include "engine/tuning/TuningManager.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"
#include "tests/support/allocation/LockCounter.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
// Its callback runs inside the measured stretch, so it does no more than raise an atomic counter.
struct QuietListener : sampler2::TuningManager::Listener
{
    std::atomic<int> calls{0};
    void tuningLoaded() override { ++calls; }
};
} // namespace

TEST (TuningOnTheAudioThread, NeitherAllocatesNorFreesNorLocks)
{
    testing_support::TempDir dir;
    const auto file = dir / "fifths.scl";
    ASSERT_TRUE (file.replaceWithText ("fifths\n2\n3/2\n2/1\n"));

    const mts::MtsLibrary library (QUORLIN_TEST_MTS_MASTER);
    sampler2::TuningManager manager (library);
    QuietListener listener;
    manager.addListener (&listener);

    // Both requests are made before measuring starts. Pumping the message loop lets the manager's
    // timer read the file here, so the audio thread finds a finished tuning waiting.
    manager.loadTuningFile (file);
    manager.resetTuning();
    testing_support::pumpMessagesFor (4 * sampler2::TuningManager::timerIntervalMs);
    // Building a tuning allocates, so it happens before the thread starts.
    auto presetTuning = std::make_unique<sampler2::SerializableTuning> ("preset", "one\n1\n2/1\n");

    testing_support::AllocationCounts counts;
    // Starts at -1 so that a 0 at the end can only have come from the counter.
    long locks = -1;
    std::thread audio (
        [&]
        {
            // Created inside the thread, so that what std::thread allocates to start up is over
            // before counting begins.
            testing_support::ScopedAllocationCounter counter;
            const testing_support::ScopedLockCounter lockCounter;
            double sum = 0.0;
            manager.installPendingTuning(); // the file's tuning
            manager.installPendingTuning(); // the reset
            EXPECT_TRUE (manager.installTuning (presetTuning));
            // Covers the known modes and 7, an unknown one. The channels run from 1 to 16, and the
            // half added to each note exercises fractional input.
            for (const int mode : {0, 1, 2, 7})
            {
                manager.setMode (mode);
                for (int note = 0; note < 128; ++note)
                    sum += manager.retuningInSemitones (note + 0.5, note % 16 + 1);
            }
            // Both results are copied out while the counters still exist. Checking the sum
            // afterwards also gives the loop's results a use, so the calls cannot be dropped as
            // dead code.
            counts = counter.counts();
            locks = lockCounter.locks();
            EXPECT_TRUE (std::isfinite (sum));
        });
    audio.join();

    // One call each for the file, the reset and the preset, plus four for setMode.
    EXPECT_EQ (listener.calls, 7);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    if (testing_support::ScopedLockCounter::isAvailable())
    {
        EXPECT_EQ (locks, 0);
    }
    // The listener is destroyed before the manager, which would otherwise keep a pointer to a dead
    // object.
    manager.removeListener (&listener);
}

// Gives the zero expected above its meaning: a counter that missed locks would report zero too.
// One std::mutex and one juce::CriticalSection make the expected 2.
TEST (TuningOnTheAudioThread, TheLockCounterSeesAMutex)
{
    if (! testing_support::ScopedLockCounter::isAvailable())
        GTEST_SKIP() << "the sanitizer owns the lock functions";
    std::mutex mutex;
    const testing_support::ScopedLockCounter counter;
    {
        const std::scoped_lock lock (mutex);
    }
    const juce::CriticalSection section;
    {
        const juce::ScopedLock lock (section);
    }
    EXPECT_EQ (counter.locks(), 2);
}
