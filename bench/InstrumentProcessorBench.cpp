// The instrument's cost in real time through the whole processor, as the standalone's audio
// callback runs it: the framework's block (cleared buffer, parameter smoothing, bypass), the
// on-screen keyboard's queue, the sampler and the output stage (width, level followers,
// gain). The figures match those of SamplerBench, which measures the bare sampler: CPU time
// of the rendering thread per stereo voice per second of audio at 44.1 kHz with cubic
// interpolation and sounds streaming from disk, and the rendering thread's allocations.
#include "bench/support/PacedBlocks.h"
#include "instrument/QuorlinProcessor.h"

#include "engine/loading/SoundData.h"
#include "tests/engine/sampler/SamplerRig.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestMappingFiles.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

using sampler_test::SamplerRig;

namespace
{
constexpr double rate = 44100.0;
constexpr int numSoundFiles = 16;
constexpr double soundSeconds = 12.0;

/** A real-time instrument in a temporary home whose mapping plays a stereo sound at every
    note: sixteen sine files, each note from its own file's point, so every voice streams its
    own read of the disk. The mapping is loaded as the page loads it. */
struct InstrumentBench
{
    explicit InstrumentBench (int blockSizeToUse)
        : blockSize (blockSizeToUse), buffer (2, blockSizeToUse)
    {
        processor = std::make_unique<QuorlinProcessor>();
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        processor->getSampler().interpolationQuality = 1; // cubic
        midi.ensureSize (8192);
        // The instrument starts at 64 voices; the bare sampler's benchmark plays all 128.
        auto* maxVoices = processor->getParameter ("maxVoices");
        maxVoices->setValue (maxVoices->convertTo0to1 ((float)sampler2::limits::maxVoices));

        std::vector<sampler2::SoundPoint> points;
        for (int i = 0; i < numSoundFiles; ++i)
        {
            testing_support::AudioFileSpec spec;
            spec.numChannels = 2;
            spec.numFrames = (int)(soundSeconds * rate);
            spec.sample = testing_support::sine (110.0 + 20.0 * i, rate, 0.5f);
            sampler2::SoundInfo info;
            info.sourceFile = testing_support::writeAudioFile (
                home.getHome().getChildFile ("sounds/s" + juce::String (i) + ".wav"), spec);
            sampler2::SoundPoint point;
            point.soundInfo = info;
            point.pointMidiNote = 24 + i * 6;
            point.soundID = i + 1;
            points.push_back (point);
        }
        const auto file = testing_support::writeMapping (
            home.getHome().getChildFile ("bench.sm2"),
            SamplerRig::mapping ({SamplerRig::layer (sampler2::LayerType::noteOn, {points})},
                                 "bench"));
        const auto mapping = sampler2::FileBackedMapping::fromFile (file);
        if (! mapping.has_value())
            throw std::runtime_error ("cannot read the bench mapping");
        processor->getMappingFileAttachment().loadMapping ("bench", *mapping);
        if (! testing_support::pumpMessagesUntil (
                [this]
                {
                    renderBlock();
                    return isLoaded() && hasAllVoices();
                },
                60000))
            throw std::runtime_error ("the bench mapping never played");
    }

    bool isLoaded()
    {
        const auto& state = processor->getSampler().mappingManager.audioState;
        bool loaded = *state.name == "bench";
        sampler2::MappingManager::forEachSoundPoint (
            state, [&] (const sampler2::SoundPoint& p)
            { loaded = loaded && p.soundData != nullptr && p.soundData->isLoaded(); });
        return loaded;
    }

    /** The voice count applied, and the stop that changing it asks for served, so the next
        notes sound. */
    bool hasAllVoices()
    {
        const auto& sampler = processor->getSampler();
        return sampler.maxVoices.load() == sampler2::limits::maxVoices &&
               ! sampler.maxVoicesChangePending.load() && ! sampler.stopVoicesRequested.load();
    }

    void renderBlock()
    {
        processor->processBlock (buffer, midi);
        midi.clear();
    }

    bench_support::BlockTime renderPacedBlock()
    {
        return bench_support::renderPacedBlock (blockSize / rate, [this] { renderBlock(); });
    }

    /** Holds numVoices notes spread over the keyboard, one voice each, from the next block. */
    void startNotes (int numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            midi.addEvent (sampler_test::on (i * 128 / numVoices), 0);
    }

    testing_support::TempHome home;
    std::unique_ptr<QuorlinProcessor> processor;
    const int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void BM_ProcessorStereoVoiceStreamingFromDisk (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);
    const auto numVoices = (int)state.range (1);
    const auto blocksPerSecond = (int)(rate / blockSize);
    InstrumentBench bench (blockSize);
    bench.startNotes (numVoices);
    // Half a second of warm-up: the stream worker fills every voice's blocks.
    for (int i = 0; i < blocksPerSecond / 2; ++i)
        bench.renderPacedBlock();

    bench_support::measureVoiceSeconds (state, numVoices, blocksPerSecond, blockSize / rate,
                                        [&] { return bench.renderPacedBlock(); });
    state.counters["voicesSounding"] = (double)bench.processor->getSampler().activeVoices.size();
}
BENCHMARK (BM_ProcessorStereoVoiceStreamingFromDisk)->Apply (bench_support::voiceCases);

// What the processor costs around the sampler with nothing sounding: the framework's block
// (parameter smoothing, bypass, CPU load), the keyboard queue and the output stage.
void BM_ProcessorBlockWithNothingSounding (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);
    InstrumentBench bench (blockSize);
    for (int i = 0; i < 100; ++i)
        bench.renderBlock();
    for (auto _ : state)
        bench.renderBlock();
    state.counters["usPerBlock"] =
        benchmark::Counter ((double)state.iterations() * 1.0e-6,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ProcessorBlockWithNothingSounding)->Arg (64)->Arg (512);
} // namespace
