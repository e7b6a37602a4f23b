/*
 * Counts allocations, frees and locks at the two points where the audio thread handles mapping
 * jobs: publishing prepared ones in a sub-block, and queueing one itself through loadMapping.
 * Preparation and clean-up run while messages are pumped, outside the counted stretch.
 */
#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/allocation/AllocationCounter.h"
#include "tests/support/allocation/LockCounter.h"

#include <gtest/gtest.h>

using namespace loading_test;
using namespace testing_support;

TEST (MappingHandOverAllocation, TheAudioThreadPublishesPreparedJobsWithoutAllocatingOrFreeing)
{
    TempDir dir;
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});
    Sampler sampler;
    renderOneSubBlock (sampler); // the audio thread's buffer and first block

    // Later rounds replace a mapping that an earlier round published, so letting go of the old
    // state is measured too.
    for (int round = 0; round < 3; ++round)
    {
        // Names too long for the string's own storage, so copying one would allocate.
        for (int i = 0; i < 4; ++i)
            sampler.loadMapping (MappingLoadJob (
                "a job name well beyond the short-string length " + std::to_string (i),
                mappingOf ({pointFor (file, i)}, "mapping " + std::to_string (i)), false, false));
        // All four jobs must be prepared before counting starts, so the one sub-block takes them
        // together.
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return sampler.mappingManager.loader.preparedJobs.size_approx() == 4; }));

        const auto counts = countAllocations ([&] { renderOneSubBlock (sampler); });
        EXPECT_EQ (counts.allocations, 0) << "round " << round;
        EXPECT_EQ (counts.frees, 0) << "round " << round;
        // Jobs are applied in order, so the last of the four is what remains.
        EXPECT_EQ (*sampler.mappingManager.audioState.name, "mapping 3");

        pumpMessagesFor (50); // the manager's tick frees what the audio thread let go of
    }
}

TEST (MappingHandOverAllocation, TheAudioThreadQueuesAPresetsMappingWithoutAllocatingOrLocking)
{
    TempDir dir;
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});
    Sampler sampler;
    renderOneSubBlock (sampler);
    // Built before counting begins, as making the strings and the mapping allocates.
    const MappingLoadJob preset ("a job name well beyond the short-string length",
                                 mappingOf ({pointFor (file, 1)}, "preset's mapping"), false,
                                 false);

    AllocationCounts counts;
    // Stays at -1 until the thread stores a count, so a count that was never taken cannot pass as
    // zero.
    long locks = -1;
    std::thread audio (
        [&]
        {
            // Both counters start inside the thread, leaving its creation out, and are read before
            // they go out of scope. The expectations wait until after the join.
            const ScopedAllocationCounter counter;
            const ScopedLockCounter lockCounter;
            sampler.loadMapping (preset);
            counts = counter.counts();
            locks = lockCounter.locks();
        });
    audio.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    if (ScopedLockCounter::isAvailable())
    {
        EXPECT_EQ (locks, 0);
    }

    // The loader's tick makes it the current job and forwards it.
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return sampler.mappingManager.loader.preparedJobs.size_approx() == 1; }));
    ASSERT_TRUE (sampler.getCurrentJob().has_value());
    // The sequence number shows that the job made current is the queued one, carried through
    // unchanged.
    EXPECT_EQ (sampler.getCurrentJob()->sequence, preset.sequence);
    renderOneSubBlock (sampler);
    EXPECT_EQ (*sampler.mappingManager.audioState.name, "preset's mapping");
}
