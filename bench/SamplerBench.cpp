// The engine's cost in real time, at 44.1 kHz with cubic interpolation, sounds streaming from
// disk: CPU time of the rendering thread per stereo voice per second of audio, the largest
// block against the mean over a minute at 128 voices, and the rendering thread's allocations.
// Blocks are paced at the audio rate so the stream worker reads ahead as it would live; only
// the rendering itself is timed.
#include "bench/support/PacedBlocks.h"
#include "tests/engine/sampler/SamplerRig.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <ctime>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using namespace sampler_test;
using bench_support::reportAllocations;
using testing_support::ScopedAllocationCounter;

namespace
{
constexpr int numSoundFiles = 16;
constexpr double soundSeconds = 12.0;

/** A real-time rig whose mapping plays a stereo sound at every note: sixteen sine files,
    each note from its own file's point, so every voice streams its own read of the disk. */
std::unique_ptr<SamplerRig> makeRig (int blockSize)
{
    auto rig = std::make_unique<SamplerRig> (true, blockSize);
    rig->sampler.interpolationQuality = 1; // cubic
    std::vector<SoundPoint> points;
    for (int i = 0; i < numSoundFiles; ++i)
        points.push_back (rig->sound (24 + i * 6, 110.0 + 20.0 * i, soundSeconds, 0.5f, 2));
    rig->load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {points})}));
    return rig;
}

/** Renders one block timed, then sleeps out the rest of the block's duration. */
bench_support::BlockTime renderPacedBlock (SamplerRig& rig)
{
    return bench_support::renderPacedBlock (rig.getBlockSize() / rate, [&] { rig.renderBlock(); });
}

/** Holds numVoices notes spread over the keyboard, one voice each. */
void startNotes (SamplerRig& rig, int numVoices)
{
    const juce::ScopedLock lock (rig.sampler.getNoteStateLock());
    for (int i = 0; i < numVoices; ++i)
        rig.sampler.handleMidiEvent (on (i * 128 / numVoices));
}

void BM_StereoVoiceStreamingFromDisk (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);
    const auto numVoices = (int)state.range (1);
    const auto blocksPerSecond = (int)(rate / blockSize);
    auto rig = makeRig (blockSize);
    startNotes (*rig, numVoices);
    rig->reserveRecording (soundSeconds + 2.0);
    // Half a second of warm-up: the stream worker fills every voice's blocks.
    for (int i = 0; i < blocksPerSecond / 2; ++i)
        renderPacedBlock (*rig);

    bench_support::measureVoiceSeconds (state, numVoices, blocksPerSecond, blockSize / rate,
                                        [&] { return renderPacedBlock (*rig); });
    state.counters["voicesSounding"] = (double)rig->sampler.activeVoices.size();
}
BENCHMARK (BM_StereoVoiceStreamingFromDisk)->Apply (bench_support::voiceCases);

struct MeanAndLargest
{
    double mean = 0.0, largest = 0.0;
};

/** The block times after the first blocks, which start the voices one by one. */
MeanAndLargest steadyPart (const std::vector<double>& times, double numStartingBlocks)
{
    const auto steady = times.begin() + (std::ptrdiff_t)numStartingBlocks;
    return {std::accumulate (steady, times.end(), 0.0) / (double)(times.end() - steady),
            *std::max_element (steady, times.end())};
}

void BM_BlockTimesOverAMinuteAt128Voices (benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr int numVoices = 128;
    constexpr double renderSeconds = 60.0;
    constexpr double noteSeconds = 10.0; // every note restarts after this, staggered
    auto rig = makeRig (blockSize);
    std::vector<double> blockTimes, blockCpuTimes;
    const auto numBlocks = (size_t)(renderSeconds * rate / blockSize);
    blockTimes.reserve (numBlocks);
    blockCpuTimes.reserve (numBlocks);
    rig->reserveRecording (renderSeconds + 1.0);

    ScopedAllocationCounter allocations;
    for (auto _ : state)
    {
        for (size_t block = 0; block < numBlocks; ++block)
        {
            const auto now = (double)block * blockSize / rate;
            const auto next = now + blockSize / rate;
            {
                const juce::ScopedLock lock (rig->sampler.getNoteStateLock());
                for (int note = 0; note < numVoices; ++note)
                {
                    // Note k starts at k x 10 s / 128 and again every 10 s after.
                    const auto phase = note * noteSeconds / numVoices;
                    const auto round = std::ceil ((now - phase) / noteSeconds);
                    if (phase + round * noteSeconds >= next)
                        continue;
                    if (round >= 1.0)
                        rig->sampler.handleMidiEvent (off (note, 1 + note % 2));
                    rig->sampler.handleMidiEvent (on (note, 1 + note % 2));
                }
            }
            // Wall time: a block is late by the time it takes, whatever the cause.
            const auto took = renderPacedBlock (*rig);
            blockTimes.push_back (took.wall);
            blockCpuTimes.push_back (took.cpu);
        }
        state.SetIterationTime (std::accumulate (blockTimes.begin(), blockTimes.end(), 0.0));
    }
    reportAllocations (state, allocations);

    const auto steady = steadyPart (blockTimes, noteSeconds * rate / blockSize);
    state.counters["meanBlockMs"] = 1000.0 * steady.mean;
    state.counters["largestBlockMs"] = 1000.0 * steady.largest;
    // Target: no block slower than 3 times the mean.
    state.counters["largestOverMean"] = steady.largest / steady.mean;
    // The same in the thread's CPU time, which leaves out the time the machine ran something
    // else: where the two differ, the late block was preempted, not slow.
    const auto steadyCpu = steadyPart (blockCpuTimes, noteSeconds * rate / blockSize);
    state.counters["largestCpuOverMean"] = steadyCpu.largest / steadyCpu.mean;
    state.counters["voicesSounding"] = (double)rig->sampler.activeVoices.size();
}
BENCHMARK (BM_BlockTimesOverAMinuteAt128Voices)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
