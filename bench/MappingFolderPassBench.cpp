#include "framework/core/Resources.h"
#include "library/mappings/MappingFileManager.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestMappingFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace sampler2;

namespace
{
constexpr int numFiles = 2000;
constexpr int filesPerFolder = 100;
constexpr int pointsPerMapping = 64;

// A library as users keep one: folders of mapping files, each with a layer of sound points.
struct Library
{
    Library()
    {
        config().setValue ("customSamplePath", samples.getFullPathName());

        Layer layer ("keys", "#83af80");
        LayerNoteGroup group;
        for (int i = 0; i < pointsPerMapping; ++i)
        {
            SoundInfo info;
            info.sourceFile = stored.getChildFile ("samples/s" + juce::String (i) + ".wav");
            info.sourceEndSample = 200000 + i;
            info.playbackEndSample = 200000 + i;
            SoundPoint point;
            point.soundInfo = info;
            point.soundID = i;
            point.pointMidiNote = 21 + i;
            group.soundPoints = group.soundPoints.push_back (point);
        }
        layer.noteGroups = layer.noteGroups.push_back (group);
        const MappingState mapping (immer::flex_vector<Layer>{}.push_back (layer), "piano");

        for (int i = 0; i < numFiles; ++i)
        {
            const auto file = stored.getChildFile ("set" + juce::String (i / filesPerFolder) +
                                                   "/m" + juce::String (i) + ".sm2");
            testing_support::writeMapping (file, mapping);
            bytes += (double)file.getSize();
            files.add (file.getRelativePathFrom (stored));
        }
    }

    juce::PropertiesFile& config() { return *resources->getConfigFile(); }

    /** Moves the files into the samples folder, or back out of it. */
    void showFiles (bool shown)
    {
        const auto& from = shown ? stored : samples;
        if (! from.moveFileTo (shown ? samples : stored))
            throw std::runtime_error ("cannot move the library");
    }

    /** Drops the files' pages from the system's file cache (allowed for clean pages). */
    void evictFromFileCache()
    {
        const auto& root = samples.isDirectory() ? samples : stored;
        for (const auto& relative : files)
        {
            const auto fd =
                ::open (root.getChildFile (relative).getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd >= 0)
            {
                ::fdatasync (fd);
                ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close (fd);
            }
        }
    }

    testing_support::TempHome home;
    juce::SharedResourcePointer<Resources> resources;
    juce::File stored = home.getHome().getChildFile ("library");
    juce::File samples = home.getHome().getChildFile ("samples");
    juce::StringArray files;
    double bytes = 0.0;
};

void reportRates (benchmark::State& state, const Library& lib)
{
    state.counters["files/s"] =
        benchmark::Counter ((double)numFiles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/s"] = benchmark::Counter (
        lib.bytes, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1024);
}

// A first pass over the whole library into an empty cache, timed on this thread. The manager
// is built while the folder is missing, so its own first pass finds nothing; no message loop
// runs here, so nothing else starts a pass.
void firstPass (benchmark::State& state, bool coldFiles)
{
    Library lib; // made for each run: the temporary home must go before JUCE shuts down
    for (auto _ : state)
    {
        MappingFileManager manager ({"piano"});
        while (! manager.firstScanDone)
            std::this_thread::yield();
        lib.showFiles (true);
        if (coldFiles)
            lib.evictFromFileCache();

        const auto start = std::chrono::steady_clock::now();
        manager.loadMappingsIntoCache();
        const auto seconds =
            std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);

        if (manager.mappings.size() != (size_t)numFiles)
            state.SkipWithError ("the pass missed files");
        lib.showFiles (false);
    }
    reportRates (state, lib);
}

void BM_FirstPassColdFileCache (benchmark::State& state) { firstPass (state, true); }
void BM_FirstPassWarmFileCache (benchmark::State& state) { firstPass (state, false); }

// A pass over the library when every file is cached already and unchanged: what a change
// anywhere in the folder costs.
void BM_PassOverUnchangedFiles (benchmark::State& state)
{
    Library lib;
    lib.showFiles (true);
    {
        MappingFileManager manager ({"piano"});
        while (! manager.firstScanDone)
            std::this_thread::yield();
        manager.loadMappingsIntoCache();

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            manager.loadMappingsIntoCache();
            state.SetIterationTime (
                std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        if (manager.mappings.size() != (size_t)numFiles)
            state.SkipWithError ("the pass missed files");
    }
    lib.showFiles (false);
    reportRates (state, lib);
}
} // namespace

BENCHMARK (BM_FirstPassColdFileCache)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);
BENCHMARK (BM_FirstPassWarmFileCache)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);
BENCHMARK (BM_PassOverUnchangedFiles)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (20);
