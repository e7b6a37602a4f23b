// The cost of one stereo player rendering one second of audio at 44.1 kHz in blocks of 512,
// for each interpolation quality at ratios 1 and 2. The sound loops inside its preload, so the
// figure is the rendering alone, without disk streaming.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "tests/engine/players/PlayerTestSupport.h"
#pragma GCC diagnostic pop

#include <benchmark/benchmark.h>

#include <string>

using namespace players_test;

namespace
{
constexpr int blocksPerSecond = (int)(outputRate / blockSize) + 1;

// Loops over most of the sound, so playback never ends.
void loopMostOfIt (SoundInfo& info)
{
    info.loopMode = 1;
    info.loopStartSample = 10000;
    info.loopEndSample = 190000;
    info.loopCrossfadeSamples = 2048;
}

void renderOneSecond (benchmark::State& state)
{
    PlayerFixture fixture;
    fixture.sampler.interpolationQuality = (int)state.range (0);
    const auto point = fixture.makePoint ("sound", 200000, testing_support::sine (220.0),
                                          outputRate * (double)state.range (1), 2, loopMostOfIt);
    auto player = fixture.makePlayer();
    fixture.startFlat (*player, point, 100);

    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerSecond; ++block)
        {
            fixture.render (*player);
        }
        benchmark::DoNotOptimize (fixture.output.getReadPointer (0));
        if (! player->isActive())
        {
            state.SkipWithError ("the sound stopped");
            break;
        }
    }
    state.SetLabel (std::string (state.range (0) == 0 ? "linear" : "cubic") + ", ratio " +
                    std::to_string (state.range (1)));
}
} // namespace

// Arguments: interpolation quality (0 linear, 1 cubic), playback ratio.
BENCHMARK (renderOneSecond)
    ->Args ({0, 1})
    ->Args ({1, 1})
    ->Args ({0, 2})
    ->Args ({1, 2})
    ->Unit (benchmark::kMicrosecond);
