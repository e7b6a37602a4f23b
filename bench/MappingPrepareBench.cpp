// GCC 12 at -O2 cannot see that an inner node holds at most 32 children and warns in the
// persistent vector's path copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "engine/sampler/Sampler.h"
#pragma GCC diagnostic pop

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

using namespace sampler2;

namespace
{
constexpr int numSounds = 700;
constexpr int pointsPerGroup = 7;

// One file per sound, as a sampled piano has: 30000 stereo frames of 16 bits.
struct SampleSet
{
    SampleSet()
    {
        Layer layer ("piano", "#83af80");
        LayerNoteGroup group;
        for (int i = 0; i < numSounds; ++i)
        {
            const auto file = testing_support::writeAudioFile (
                dir / ("s" + juce::String (i) + ".wav"),
                {44100.0, 2, 16, 30000, testing_support::sine (220.0 + i)});
            files.push_back (file);
            SoundInfo info;
            info.sourceFile = file;
            SoundPoint point;
            point.soundInfo = info;
            point.soundID = i;
            point.pointMidiNote = 21 + i / pointsPerGroup;
            point.pointVelocity = (float)(i % pointsPerGroup) / pointsPerGroup;
            group.soundPoints = group.soundPoints.push_back (point);
            if (group.soundPoints.size() == pointsPerGroup)
            {
                layer.noteGroups = layer.noteGroups.push_back (group);
                group = {};
            }
        }
        mapping = MappingState (immer::flex_vector<Layer>{}.push_back (layer), "piano");
    }

    /** Drops the files from the page cache, so the next read comes from the disk. Written
        pages are flushed first: the kernel drops only clean ones. */
    bool evictFromPageCache() const
    {
        bool allEvicted = true;
        for (const auto& file : files)
        {
            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd < 0)
            {
                allEvicted = false;
                continue;
            }
            allEvicted = ::fdatasync (fd) == 0 && allEvicted;
            allEvicted = ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && allEvicted;
            ::close (fd);
        }
        return allEvicted;
    }

    testing_support::TempDir dir;
    MappingState mapping;
    std::vector<juce::File> files;
};

const SampleSet& sampleSet()
{
    static const SampleSet set;
    return set;
}

MappingState prepareAllNow (Sampler& sampler, bool freshData)
{
    return sampler.mappingManager.loader.prepareState (
        MappingLoadJob ("bench", sampleSet().mapping, freshData, true), true);
}

struct PreloadTally
{
    double bytes = 0.0;
    int loaded = 0;

    explicit PreloadTally (const MappingState& prepared)
    {
        MappingManager::forEachSoundPoint (prepared,
                                           [this] (const SoundPoint& p)
                                           {
                                               const auto preload = p.soundData->getPreload();
                                               bytes += (double)preload->buffer.getNumChannels() *
                                                        preload->buffer.getNumSamples() *
                                                        sizeof (float);
                                               loaded += p.soundData->isLoaded() ? 1 : 0;
                                           });
    }

    void report (benchmark::State& state) const
    {
        state.counters["preloadKiBPerSound"] = bytes / 1024.0 / numSounds;
        state.counters["soundsLoaded"] = loaded;
        state.counters["sounds"] = benchmark::Counter (numSounds * (double)state.iterations(),
                                                       benchmark::Counter::kIsRate);
    }
};

// The pool frees what it no longer holds on its message-thread tick.
void letThePoolPurge() { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); }

// A new sampler and a cold disk cache: every file is opened and every preload read from the
// disk itself (on a machine with little to read the disk may still answer from its own cache).
void prepareColdReaderCache (benchmark::State& state)
{
    sampleSet();
    std::optional<PreloadTally> tally;
    std::unique_ptr<Sampler> sampler;
    MappingState prepared;
    bool evicted = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        prepared = {};
        sampler = std::make_unique<Sampler>();
        evicted = sampleSet().evictFromPageCache() && evicted;
        state.ResumeTiming();
        prepared = prepareAllNow (*sampler, true);
        state.PauseTiming();
        tally.emplace (prepared);
        state.ResumeTiming();
    }
    tally->report (state);
    state.counters["pageCacheEvicted"] = evicted ? 1.0 : 0.0;
}
BENCHMARK (prepareColdReaderCache)->Unit (benchmark::kMillisecond)->UseRealTime();

// Files already open: a job that stops voices gets fresh data and reads every preload again.
void prepareWarmReaderCache (benchmark::State& state)
{
    Sampler sampler;
    auto prepared = prepareAllNow (sampler, true);
    for (auto _ : state)
    {
        prepared = prepareAllNow (sampler, true);
        state.PauseTiming();
        letThePoolPurge();
        state.ResumeTiming();
    }
    PreloadTally (prepared).report (state);
}
BENCHMARK (prepareWarmReaderCache)->Unit (benchmark::kMillisecond)->UseRealTime();

// Everything pooled and loaded: the loader tick's work for a preset that keeps the mapping.
void preparePooled (benchmark::State& state)
{
    Sampler sampler;
    auto prepared = prepareAllNow (sampler, true);
    for (auto _ : state)
        prepared = sampler.mappingManager.loader.prepareState (
            MappingLoadJob ("bench", sampleSet().mapping, false, false), true);
    PreloadTally (prepared).report (state);
}
BENCHMARK (preparePooled)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
