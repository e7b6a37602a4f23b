/*
 * Counts the heap allocations and frees made while a player drives a streamer in real time, and
 * expects none. The streamer's start, lookup, advance and reset calls run inside Totals::count,
 * while setup and the waits for the worker stay outside it. A wait after each block keeps new
 * snapshots coming. The closing checks also require that snapshots and frames were delivered,
 * since a streamer that did nothing would count zero as well.
 */
#include "StreamPlayerDriver.h"

#include "tests/support/TempDir.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace streaming_test;
using testing_support::AllocationCounts;
using testing_support::countAllocations;

namespace
{
struct Totals
{
    long allocations = 0;
    long frees = 0;

    template <typename Fn> void count (Fn&& fn)
    {
        const AllocationCounts counts = countAllocations (std::forward<Fn> (fn));
        allocations += counts.allocations;
        frees += counts.frees;
    }
};
} // namespace

// The player's calls run on the audio thread: in real time they take snapshots, hand old ones
// back and read blocks, while the worker allocates and frees everything.
TEST (StreamerAudioThread, NeverAllocatesOrFreesInRealTime)
{
    testing_support::TempDir dir;
    constexpr int frames = 20 * 44100;
    const auto file = writeCodedFile (dir / "coded.wav", 0, frames);

    AudioFileReaderCache cache;
    sampler2::Sampler sampler;
    sampler2::Streamer streamer{sampler};
    const auto point = makePoint (sampler, cache, file);

    Totals totals;
    totals.count ([&] { streamer.setRealtime (true); });
    auto snapshotsTaken = 0;
    auto framesFound = 0L;
    for (int round = 0; round < 4; ++round)
    {
        auto position = 1000.0 + round * 100000.0;
        totals.count ([&] { streamer.startSound (point, position); });
        const sampler2::RangeSnapshot* previous = nullptr;
        for (int block = 0; block < 400; ++block)
        {
            position += 512.0;
            totals.count (
                [&]
                {
                    for (int frame = (int)position - 2; frame < (int)position + 519; ++frame)
                        if (streamer.getBufferForPos (frame).contains (frame))
                            ++framesFound;
                    streamer.advance (512, position, 1.0, false);
                });
            // Compared by address alone and never dereferenced, because the previous snapshot may
            // already have been given up.
            if (streamer.getPlayerRanges() != previous)
                ++snapshotsTaken;
            previous = streamer.getPlayerRanges();
            ASSERT_TRUE (sampler.streamJobWorker.waitForPass (1000));
        }
        totals.count ([&] { streamer.reset(); });
        ASSERT_TRUE (sampler.streamJobWorker.waitForPass (1000));
    }

    EXPECT_GT (snapshotsTaken, 100);
    // Each block looks up 521 frames, from position - 2 to position + 518. Of the 400 blocks in a
    // round about ten may find nothing, which leaves time for a new sound's first blocks to
    // arrive.
    EXPECT_GT (framesFound, 4 * 390 * 521L);
    EXPECT_EQ (totals.allocations, 0);
    EXPECT_EQ (totals.frees, 0);
}
