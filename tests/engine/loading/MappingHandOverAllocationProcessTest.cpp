#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace loading_test;
using namespace testing_support;

TEST (MappingHandOverAllocation, TheAudioThreadPublishesPreparedJobsWithoutAllocatingOrFreeing)
{
    TempDir dir;
    const auto file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});
    Sampler sampler;
    renderOneSubBlock (sampler); // the audio thread's buffer and first block

    for (int round = 0; round < 3; ++round)
    {
        // Names too long for the string's own storage, so copying one would allocate.
        for (int i = 0; i < 4; ++i)
            sampler.loadMapping (MappingLoadJob (
                "a job name well beyond the short-string length " + std::to_string (i),
                mappingOf ({pointFor (file, i)}, "mapping " + std::to_string (i)), false, false));
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return sampler.mappingManager.loader.preparedJobs.size_approx() == 4; }));

        const auto counts = countAllocations ([&] { renderOneSubBlock (sampler); });
        EXPECT_EQ (counts.allocations, 0) << "round " << round;
        EXPECT_EQ (counts.frees, 0) << "round " << round;
        EXPECT_EQ (*sampler.mappingManager.audioState.name, "mapping 3");

        pumpMessagesFor (50); // the manager's tick frees what the audio thread let go of
    }
}
