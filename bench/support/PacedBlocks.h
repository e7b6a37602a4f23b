#pragma once

#include "tests/support/allocation/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

// Rendering blocks as a live audio callback does: each block timed, then the rest of its
// duration slept out, so that the engine's worker threads read ahead as they would live.
namespace bench_support
{
inline double secondsOf (std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double> (d).count();
}

/** The CPU time this thread has used, in seconds. */
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

struct BlockTime
{
    double wall = 0.0, cpu = 0.0;
};

/** Runs render (one block of blockSeconds) timed, then sleeps out the rest of the block. */
template <typename Render> BlockTime renderPacedBlock (double blockSeconds, Render&& render)
{
    const auto start = std::chrono::steady_clock::now();
    const auto startCpu = threadCpuSeconds();
    render();
    const BlockTime took{secondsOf (std::chrono::steady_clock::now() - start),
                         threadCpuSeconds() - startCpu};
    std::this_thread::sleep_for (
        std::chrono::duration<double> (std::max (0.0, blockSeconds - took.wall)));
    return took;
}

inline void reportAllocations (benchmark::State& state,
                               const testing_support::ScopedAllocationCounter& counter)
{
    state.counters["allocations"] = (double)counter.counts().allocations;
    state.counters["frees"] = (double)counter.counts().frees;
}

/** The cases of a voice benchmark, block size then voices: the engine's whole polyphony,
    where the work that every block costs whatever the voices is shared out, and a quarter of
    it, eight seconds of audio each. */
inline void voiceCases (benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args ({512, 128})
        ->Args ({64, 128})
        ->Args ({512, 32})
        ->Args ({64, 32})
        ->Iterations (8)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}

/** The figures of a voice benchmark, with numVoices sounding: a second of audio per
    iteration in paced blocks (renderPaced renders one and returns its BlockTime), and the
    thread's CPU time per stereo voice per second of audio, over all of them and in the
    quickest second, with the allocations meanwhile. */
template <typename RenderPaced>
void measureVoiceSeconds (benchmark::State& state, int numVoices, int blocksPerSecond,
                          double blockSeconds, RenderPaced&& renderPaced)
{
    testing_support::ScopedAllocationCounter allocations;
    double cpuSeconds = 0.0, audioSeconds = 0.0, quickestSecond = 1.0e9;
    const auto secondsPerIteration = blocksPerSecond * blockSeconds;
    for (auto _ : state)
    {
        // CPU time, as the target counts it: time the thread waits, preempted, is not the
        // engine's work.
        double took = 0.0;
        for (int i = 0; i < blocksPerSecond; ++i)
            took += renderPaced().cpu;
        state.SetIterationTime (took);
        quickestSecond = std::min (quickestSecond, took);
        cpuSeconds += took;
        audioSeconds += secondsPerIteration;
    }
    reportAllocations (state, allocations);
    // Target: at most 0.5 ms per stereo voice per second of audio (2000 voices on one core).
    const auto msPerVoiceSecond = 1000.0 * cpuSeconds / (numVoices * audioSeconds);
    state.counters["msPerVoiceSecond"] = msPerVoiceSecond;
    state.counters["voicesPerCore"] = 1000.0 / msPerVoiceSecond;
    // On a shared machine the others' load comes and goes from one second to the next; the
    // quickest second is the figure with the least of it.
    state.counters["msPerVoiceQuickestSecond"] =
        1000.0 * quickestSecond / (numVoices * secondsPerIteration);
}
} // namespace bench_support
