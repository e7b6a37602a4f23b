// Counts every allocation and free of the calling thread, so the matrix's audio-thread side can
// be shown to do neither. A program of its own, since it replaces global operator new.
#include "framework/core/ModMatrix.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

using palvex::ModMatrix;

TEST (ModMatrixAudioThread, ReadingAndSwappingNeitherAllocateNorFree)
{
    ModMatrix matrix;
    matrix.registerSource ("lfo1", "");
    matrix.registerTarget ("param-tone", "Tone");
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 10.0f, 10.0f, false);

    // Neither env1 nor param-gain is registered; a prepared preset keeps such entries, which is
    // why two are expected at the end.
    SerializedMatrix preset;
    preset.entries = {{"lfo1", "param-tone", 0.25f, 1.0f, 2.0f, true},
                      {"env1", "param-gain", 0.5f, 3.0f, 4.0f, false}};
    // Preparing builds whole snapshots on the heap, so both are made before counting starts, while
    // the matrix still runs at its initial rate.
    auto first = matrix.prepare (preset);
    auto second = matrix.prepare (preset);
    matrix.setSampleRate (44100.0); // the second swap re-prepares for the new rate
    const std::string target = "param-tone";

    float sum = 0.0f;
    auto counts = testing_support::countAllocations (
        [&]
        {
            for (int block = 0; block < 100; ++block)
            {
                ModMatrix::ReadScope scope (matrix);
                for (const auto& [key, connection] : scope->getConnections())
                    sum += connection->depth + (float)key.first.size();
                sum += matrix.getTargetModulation (target);
            }
            matrix.swapIn (std::move (first));
            matrix.swapIn (std::move (second));
        });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    // Proves the loop really read something: up to the swaps, 100 blocks each add a depth of 0.5
    // plus the 4 characters of lfo1, about 450.
    EXPECT_GT (sum, 0.0f);
    EXPECT_EQ (matrix.getSerializedMatrix().entries.size(), 2u);
    // Each swap leaves the snapshot it displaced waiting here instead of deleting it;
    // collectGarbage() on the writing thread then frees both.
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 2u);
    matrix.collectGarbage();
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 0u);
}

TEST (ModMatrixAudioThread, FindingAConnectionByLongIdsDoesNotAllocate)
{
    // Longer than the 15 characters a std::string holds without the heap.
    const std::string source = "an-envelope-follower", target = "param-hammer-noise-gain";
    ModMatrix matrix;
    SerializedMatrix preset;
    preset.entries = {{source, target, 0.25f, 1.0f, 2.0f, true},
                      {source, "param-release-time", 0.5f, 3.0f, 4.0f, false}};
    matrix.loadSerializedMatrix (preset);

    // Filled in by the counted thread and read here after the scope has closed, which works
    // because no edit follows that could free the snapshot.
    const ModMatrix::Connection *found = nullptr, *foundByLiterals = nullptr, *missing = nullptr;
    const auto counts = testing_support::countAllocationsOnNewThread (
        [&]
        {
            ModMatrix::ReadScope scope (matrix);
            found = scope->findConnection (source, target);
            // Bare literals of 20 and 18 characters: a lookup that first built std::string keys
            // from them would show up as allocations.
            foundByLiterals = scope->findConnection ("an-envelope-follower", "param-release-time");
            missing = scope->findConnection (target, source);
        });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->depth, 0.25f);
    ASSERT_NE (foundByLiterals, nullptr);
    EXPECT_EQ (foundByLiterals->depth, 0.5f);
    EXPECT_EQ (missing, nullptr);
}
