/*
 * Drives whole blocks through a processor and checks what the host, the timing listeners and the
 * parameters get to see. The ProcessorBlock fixture owns the processor, play head and timing log;
 * a test calls prepare(), sets a hook or the play head, and then examines the returned buffer or
 * the log. Bypass changes and deferred host updates travel through the message loop, so tests pump
 * it before checking them. Later fixtures add parameter cases, and ConfigSwitches adds a second
 * processor whose parameter can change its config.
 */
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using palvex::Parameter;
using palvex::Processor;
using testing_support::TestPlayHead;
using testing_support::TestProcessor;

/** Counts a parameter's notifications; added after the processor, so it hears them last. */
struct ParameterWatcher : Parameter::Listener
{
    // Registration lasts exactly as long as the watcher, so the parameter has to outlive it.
    explicit ParameterWatcher (Parameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatcher() { parameter.removeListener (this); }

    void parameterChanged (Parameter*) override { ++changed; }
    void parameterChangedSync (Parameter*) override
    {
        ++changedSync;
        if (log != nullptr)
            log->push_back ("changed " + parameter.uid);
    }

    Parameter& parameter;
    // Two separate counts for the two callbacks. They are atomic because a notification may come
    // from a thread other than the one reading the count.
    std::atomic<int> changed{0}, changedSync{0};
    // May point to another watcher's log, so that one list shows the order of notifications from
    // different sources.
    std::vector<std::string>* log = nullptr;
};

// Turns each notification into a line of text, which lets a test compare kind, value, order and
// number of calls in a single check.
struct TimingWatcher : Processor::BPMListener
{
    void OnBPMChanged (double bpm) override
    {
        // Three decimals are enough to tell 90 from 90.001 in the log.
        log.push_back (("bpm " + juce::String (bpm, 3)).toStdString());
    }
    void OnSampleRateChanged (double rate) override
    {
        log.push_back (("rate " + juce::String (rate, 0)).toStdString());
    }
    void OnPlayingChanged (bool playing) override
    {
        log.push_back (playing ? "playing" : "stopped");
    }

    std::vector<std::string> log;
};

// The home is declared before the processor, so it exists while the processor is constructed and
// is removed after it is gone. The destructor body takes the listener off while both the processor
// and the watcher are still alive.
struct ProcessorBlock : ::testing::Test
{
    testing_support::TempHome home;
    TestProcessor processor{testing_support::embeddedDeclarations()};
    TestPlayHead playHead;
    TimingWatcher timing;
    juce::MidiBuffer midi;

    ProcessorBlock()
    {
        processor.setPlayHead (&playHead);
        processor.bpmListeners.add (&timing);
    }
    ~ProcessorBlock() override { processor.bpmListeners.remove (&timing); }

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        // prepareToPlay() does not by itself update what getSampleRate() and getBlockSize() return
        // in JUCE, so both are set first, as a host wrapper does.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** One block whose buffer comes in holding 0.25 everywhere, as a host's input would. */
    juce::AudioBuffer<float> runBlock (int numSamples = 512, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, numSamples);
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // With a constant 1.0 from the hook, each output sample equals the gain applied to the
    // processed signal, and a ramp can be read directly from the buffer.
    void writeOnes()
    {
        processor.onProcess = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f,
                                                   buffer.getNumSamples());
        };
    }

    /** Moves bypass as a user would and waits until the processor heard it. */
    void setBypass (bool on)
    {
        auto& bypass = *processor.getParameter ("bypass");
        // Registered before the change, so the notification cannot be missed. Since the processor
        // was added earlier, it has heard the change by the time the count rises.
        ParameterWatcher watcher (bypass);
        bypass.setUserValueAsUserAction (on ? 1.0f : 0.0f);
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return watcher.changed > 0; }));
    }
};

TEST_F (ProcessorBlock, ProcessAlwaysGetsAClearedBuffer)
{
    prepare();
    int calls = 0;
    processor.onProcess = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        ++calls;
        // The block arrives holding 0.25 throughout, so zeros here mean that the processor cleared
        // it before calling the hook.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "channel " << c << " sample " << i;
    };

    runBlock();
    // A block shorter than the prepared 512 samples must be cleared and processed just the same.
    runBlock (100);
    EXPECT_EQ (calls, 2);
}

TEST_F (ProcessorBlock, WithBypassOffTheOutputIsWhatProcessWrote)
{
    prepare();
    processor.onProcess = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        // The second channel is shifted by 100 samples, so swapped or duplicated channels would be
        // noticed.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, std::sin ((float)(i + 100 * c) * 0.01f));
    };

    for (int block = 0; block < 3; ++block)
    {
        const auto out = runBlock();
        // Compares for exact equality: with bypass off, not even a rounding error may be added to
        // the hook's output.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out.getSample (c, i), std::sin ((float)(i + 100 * c) * 0.01f));
    }
}

TEST_F (ProcessorBlock, BlockOfNoSamplesStillCallsProcess)
{
    prepare();
    int calls = 0;
    processor.onProcess = [&] (juce::AudioBuffer<float>&, juce::MidiBuffer&) { ++calls; };

    const auto out = runBlock (0);
    // A block without samples still reaches the hook, which can then deal with its MIDI.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (out.getNumSamples(), 0);
}

//==============================================================================
struct RampCase
{
    const char* name;
    double sampleRate;
    int latencySamples;
    // Number of full blocks run before bypass is switched on, to let internal positions advance
    // first.
    int blocksBeforeRamp;
};

class BypassRamp : public ProcessorBlock, public ::testing::WithParamInterface<RampCase>
{
};

// Switches bypass on and off and reads the gain out of a signal of ones. Sample i of the fade has
// gain 1 - (i + 1) / 250: 0.996 at 0, 0.5 at 124 and 0 from 249 on. The host's 0.25 input must not
// come through when bypassed.
TEST_P (BypassRamp, FadesToTheSilentDryPathOver250SamplesAndBack)
{
    const auto& c = GetParam();
    processor.setLatencySamples (c.latencySamples);
    prepare (c.sampleRate, 512);
    writeOnes();

    // At gain 0 the loop still runs, so a long stretch of plain blocks changes nothing.
    for (int block = 0; block < c.blocksBeforeRamp; ++block)
        ASSERT_EQ (runBlock().getSample (1, 511), 1.0f);

    setBypass (true);
    auto out = runBlock();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 249; ++i)
            ASSERT_NEAR (out.getSample (ch, i), 1.0f - (float)(i + 1) / 250.0f, 1.0e-5f)
                << "sample " << i;
        // Sample 248 should be 0.004. The strict check complements the tolerance above and shows
        // that the fade has not ended early.
        EXPECT_GT (out.getSample (ch, 248), 0.0f);
        for (int i = 249; i < 512; ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f) << "sample " << i;
    }
    // Bypass holds in the following block, where no ramp is running any more.
    EXPECT_EQ (runBlock().getMagnitude (0, 512), 0.0f);

    setBypass (false);
    out = runBlock();
    for (int i = 0; i < 249; ++i)
        ASSERT_NEAR (out.getSample (0, i), (float)(i + 1) / 250.0f, 1.0e-5f) << "sample " << i;
    EXPECT_LT (out.getSample (0, 248), 1.0f);
    for (int i = 249; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 1.0f) << "sample " << i;
}

// The ramp is 250 samples at each rate, so it lasts longer in time at 44100 than at 96000. The
// latency cases expect the same curve, which means the processed signal is not delayed by this
// stage; 400 blocks of 512 are 204,800 samples of running beforehand.
INSTANTIATE_TEST_SUITE_P (
    Rates, BypassRamp,
    ::testing::Values (RampCase{"At44100", 44100.0, 0, 1}, RampCase{"At48000", 48000.0, 0, 1},
                       RampCase{"At96000", 96000.0, 0, 1}, RampCase{"WithLatency", 48000.0, 300, 1},
                       RampCase{"AfterMoreThanTheDelaysLength", 48000.0, 300, 400},
                       RampCase{"LatencyBeyondTheDelaysCapacity", 48000.0, 250000, 3}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorBlock, RampSpansBlocksOfAnySize)
{
    prepare (48000.0, 64);
    writeOnes();
    setBypass (true);

    std::vector<float> joined;
    // Five blocks of 64 give 320 samples, enough to hold the whole ramp. It ends at sample 249,
    // which is index 57 of the fourth block, so its position must carry over between calls.
    for (int block = 0; block < 5; ++block)
    {
        const auto out = runBlock (64);
        for (int i = 0; i < 64; ++i)
            joined.push_back (out.getSample (0, i));
    }
    for (int i = 0; i < 249; ++i)
        ASSERT_NEAR (joined[(size_t)i], 1.0f - (float)(i + 1) / 250.0f, 1.0e-5f);
    EXPECT_EQ (joined[249], 0.0f);
}

TEST_F (ProcessorBlock, WithoutABypassParameterTheProcessedSignalPlays)
{
    // These declarations contain no bypass entry, and the processor has to work without one.
    TestProcessor plain ("gain:\n  name: gain\n");
    EXPECT_EQ (plain.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameter ("bypass"));

    plain.setRateAndBufferSizeDetails (48000.0, 128);
    plain.prepareToPlay (48000.0, 128);
    plain.onProcess = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    { buffer.setSample (0, 7, 0.5f); };
    juce::AudioBuffer<float> buffer (2, 128);
    plain.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 7), 0.5f);
    // The test never fills this buffer, so a peak of exactly 0.5 also depends on the processor
    // clearing it before the hook sets one sample.
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.5f);
}

//==============================================================================
TEST_F (ProcessorBlock, HostTempoArrivesOneBlockLate)
{
    prepare();
    playHead.setTempo (90.0);

    runBlock();
    EXPECT_EQ (processor.getCurrentBPM(), 120.0); // the position was only read now
    runBlock();
    EXPECT_EQ (processor.getCurrentBPM(), 90.0);
    // A third block at an unchanged tempo must not add another log entry.
    runBlock();

    EXPECT_EQ (timing.log, (std::vector<std::string>{"bpm 90.000"}));
}

struct TempoStep
{
    const char* name;
    double from, to;
    bool notified;
};

class TempoThreshold : public ProcessorBlock, public ::testing::WithParamInterface<TempoStep>
{
};

// A new tempo needs two blocks to take effect, one that reads it and one that applies it. The log
// is cleared in between to drop the initial change from 120 to 90, so what remains comes from the
// step under test.
TEST_P (TempoThreshold, OnlyChangesOfAtLeast1e5AreTold)
{
    prepare();
    playHead.setTempo (GetParam().from);
    runBlock();
    runBlock();
    timing.log.clear();

    playHead.setTempo (GetParam().to);
    runBlock();
    runBlock();
    EXPECT_EQ (timing.log.size(), GetParam().notified ? 1u : 0u);
}

// 90.000001 differs from 90 by 1e-6, below the threshold, while 90.001 differs by 1e-3 and is
// reported.
INSTANTIATE_TEST_SUITE_P (Steps, TempoThreshold,
                          ::testing::Values (TempoStep{"Tiny", 90.0, 90.000001, false},
                                             TempoStep{"Thousandth", 90.0, 90.001, true},
                                             TempoStep{"Same", 90.0, 90.0, false}),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorBlock, WithoutAUsableHostTempoTheDefaultIsUsed)
{
    prepare();
    // Runs the two blocks that a change at the play head needs to arrive, and returns the tempo
    // then in force.
    const auto settle = [this]
    {
        runBlock();
        runBlock();
        return processor.getCurrentBPM();
    };

    playHead.setTempo (0.0);
    EXPECT_EQ (settle(), 120.0);
    // Tiny positive tempos are refused like zero, so the check is more than a comparison with 0.
    playHead.setTempo (0.005);
    EXPECT_EQ (settle(), 120.0);
    playHead.position = juce::AudioPlayHead::PositionInfo(); // no tempo in it
    EXPECT_EQ (settle(), 120.0);

    processor.setDefaultBPM (100.0);
    // Without a play head the processor falls back to the default set just before, and the
    // listeners hear of it as of any other change.
    processor.setPlayHead (nullptr);
    EXPECT_EQ (settle(), 100.0);
    EXPECT_EQ (timing.log.back(), "bpm 100.000");
}

TEST_F (ProcessorBlock, TempoSyncedParametersHearOfATempoChangeAfterTheListeners)
{
    TestProcessor synced ("rate:\n"
                          "  name: rate\n"
                          "  type: sync\n"
                          "  range: {type: sync, min: -4, max: 2}\n"
                          "  default: 0.25\n"
                          "level:\n"
                          "  name: level\n");
    synced.setPlayHead (&playHead);
    synced.bpmListeners.add (&timing);
    synced.setRateAndBufferSizeDetails (48000.0, 64);
    synced.prepareToPlay (48000.0, 64);

    ParameterWatcher rate (*synced.getParameter ("rate"));
    ParameterWatcher level (*synced.getParameter ("level"));
    // Both watchers now write to one list, which makes the order of listener and parameter
    // notifications testable.
    rate.log = &timing.log;

    juce::AudioBuffer<float> buffer (2, 64);
    synced.processBlock (buffer, midi); // sample rate 48000 was already assumed: nothing told
    EXPECT_EQ (rate.changedSync, 0);

    playHead.setTempo (140.0);
    // The first of these blocks reads 140, the second applies it, and the third shows that nothing
    // is repeated.
    synced.processBlock (buffer, midi);
    synced.processBlock (buffer, midi);
    synced.processBlock (buffer, midi);

    EXPECT_EQ (timing.log, (std::vector<std::string>{"bpm 140.000", "changed rate"}));
    // This parameter is not tempo-synced, so a tempo change must leave it alone.
    EXPECT_EQ (level.changedSync, 0);
    synced.bpmListeners.remove (&timing);
}

//==============================================================================
TEST_F (ProcessorBlock, SampleRateChangesAreToldOnce)
{
    // 48000 is assumed before any preparation, which is why preparing at that rate elsewhere in
    // these tests leaves no entry in the log.
    EXPECT_EQ (processor.getLastSampleRate(), 48000.0);
    prepare (44100.0);
    runBlock();
    runBlock();
    EXPECT_EQ (processor.getLastSampleRate(), 44100.0);

    // After a release and a new preparation the rate is compared again, and the change to 96000 is
    // reported once.
    processor.releaseResources();
    prepare (96000.0);
    runBlock();

    EXPECT_EQ (timing.log, (std::vector<std::string>{"rate 44100", "rate 96000"}));
}

TEST_F (ProcessorBlock, TransportChangesAreToldInTheBlockThatSeesThem)
{
    prepare();
    runBlock();
    timing.log.clear();

    // The tempo equals the default of 120, so the log receives transport entries alone, also in
    // the blocks below that run without a position.
    playHead.setTempo (120.0, true);
    runBlock();
    // One block is enough here, whereas a tempo change needs two.
    EXPECT_TRUE (processor.isTransportPlaying());
    runBlock();

    // No position, or no play head, leaves the transport as it was.
    playHead.position.reset();
    runBlock();
    processor.setPlayHead (nullptr);
    runBlock();
    EXPECT_TRUE (processor.isTransportPlaying());

    processor.setPlayHead (&playHead);
    playHead.setTempo (120.0, false);
    runBlock();
    EXPECT_FALSE (processor.isTransportPlaying());

    EXPECT_EQ (timing.log, (std::vector<std::string>{"playing", "stopped"}));
}

TEST_F (ProcessorBlock, TimeSignatureOfTheLastPositionIsKept)
{
    prepare();
    EXPECT_FALSE (processor.getTimeSignature().hasValue());

    juce::AudioPlayHead::PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature{7, 8});
    playHead.position = info;
    runBlock();
    ASSERT_TRUE (processor.getTimeSignature().hasValue());
    EXPECT_EQ (processor.getTimeSignature()->numerator, 7);
    EXPECT_EQ (processor.getTimeSignature()->denominator, 8);

    playHead.position.reset();
    runBlock();
    // A block without a position drops the time signature, unlike the transport state, which stays
    // as it was.
    EXPECT_FALSE (processor.getTimeSignature().hasValue());
}

TEST_F (ProcessorBlock, CpuLoadStaysWithinZeroAndOne)
{
    runBlock(); // not prepared: nothing is measured
    EXPECT_EQ (processor.getCpuLoad(), 0.0f);

    // 48 samples at 48000 Hz last 1 ms, and the hook sleeps for 3 ms, so the raw load is above 1
    // and has to be held at 1.
    prepare (48000.0, 48); // 1 ms per block
    processor.onProcess = [] (juce::AudioBuffer<float>&, juce::MidiBuffer&)
    { std::this_thread::sleep_for (std::chrono::milliseconds (3)); };
    for (int block = 0; block < 20; ++block)
    {
        runBlock (48);
        ASSERT_GE (processor.getCpuLoad(), 0.0f);
        ASSERT_LE (processor.getCpuLoad(), 1.0f);
    }
    // Moving a fifth of the way towards 1 leaves 0.8^20, about 0.012, after 20 blocks, so the load
    // is near 0.99.
    EXPECT_GT (processor.getCpuLoad(), 0.9f); // every block overran

    // Each block moves the load a fifth of the way, so quick blocks bring it down again.
    processor.onProcess = nullptr;
    for (int block = 0; block < 40; ++block)
        runBlock (48);
    // How fast an empty block runs depends on the machine, so the test asks only that the load has
    // left its maximum.
    EXPECT_LT (processor.getCpuLoad(), 1.0f);
    EXPECT_GE (processor.getCpuLoad(), 0.0f);
}

//==============================================================================
// Channel sets are made inside the test: static ones would outlive JUCE's leak detector.
using ChannelSetMaker = juce::AudioChannelSet (*)();

struct LayoutCase
{
    const char* name;
    // Functions, not finished channel sets: the test body calls them, so each set lives no longer
    // than the test.
    ChannelSetMaker input, output;
    bool supported;
};

class BusLayouts : public ProcessorBlock, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P (BusLayouts, OnlyAMonoOrStereoMainOutputIsSupported)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input());
    layout.outputBuses.add (GetParam().output());
    EXPECT_EQ (processor.isBusesLayoutSupported (layout), GetParam().supported);
}

using Set = juce::AudioChannelSet;
// The output alone decides: a 5.1 input is accepted with a mono output, while a stereo input does
// not rescue a disabled one.
INSTANTIATE_TEST_SUITE_P (
    Layouts, BusLayouts,
    ::testing::Values (LayoutCase{"Stereo", &Set::disabled, &Set::stereo, true},
                       LayoutCase{"Mono", &Set::disabled, &Set::mono, true},
                       LayoutCase{"MonoWithSurroundInput", &Set::create5point1, &Set::mono, true},
                       LayoutCase{"StereoWithStereoInput", &Set::stereo, &Set::stereo, true},
                       LayoutCase{"Disabled", &Set::stereo, &Set::disabled, false},
                       LayoutCase{"Surround", &Set::disabled, &Set::create5point1, false},
                       LayoutCase{"Quadraphonic", &Set::disabled, &Set::quadraphonic, false}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorBlock, MonoProcessorRampsItsOneChannel)
{
    TestProcessor mono (testing_support::embeddedDeclarations(), TestProcessor::monoOutput());
    EXPECT_EQ (mono.getTotalNumOutputChannels(), 1);
    mono.setRateAndBufferSizeDetails (48000.0, 512);
    mono.prepareToPlay (48000.0, 512);
    mono.onProcess = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    { juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 512); };

    // Repeats the steps of setBypass(), which acts on the fixture's own processor and not on this
    // one.
    auto& bypass = *mono.getParameter ("bypass");
    ParameterWatcher watcher (bypass);
    bypass.setUserValueAsUserAction (1.0f);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return watcher.changed > 0; }));

    juce::AudioBuffer<float> buffer (1, 512);
    mono.processBlock (buffer, midi);
    // Sample 124 lies halfway down the ramp: 1 - 125 / 250 is 0.5.
    EXPECT_NEAR (buffer.getSample (0, 124), 0.5f, 1.0e-5f);
    EXPECT_EQ (buffer.getSample (0, 249), 0.0f);
}

//==============================================================================
TEST_F (ProcessorBlock, EmbeddedParametersInDeclarationOrderWithInternalOnesHidden)
{
    // All ten appear in getAllParameters(), in this order. The host's list has eight, since
    // maxVoices and midiChannel are missing from it.
    const std::vector<std::string> declared{
        "bypass", "tone",        "outputGain", "outputWidth", "maxVoices",
        "detune", "midiChannel", "pedalGain",  "hammerGain",  "releaseTime"};
    std::vector<std::string> all, hosted;
    for (auto* p : processor.getAllParameters())
        all.push_back (p->uid);
    // The cast is to a reference, so a host parameter of a foreign type would throw instead of
    // being skipped.
    for (auto* p : processor.getParameters())
        hosted.push_back (dynamic_cast<Parameter&> (*p).uid);

    EXPECT_EQ (all, declared);
    EXPECT_EQ (hosted,
               (std::vector<std::string>{"bypass", "tone", "outputGain", "outputWidth", "detune",
                                         "pedalGain", "hammerGain", "releaseTime"}));

    ASSERT_NE (processor.getParameter ("maxVoices"), nullptr);
    EXPECT_TRUE (processor.getParameter ("maxVoices")->internal);
    EXPECT_EQ (processor.getParameter ("maxVoices")->getUserValue(), 64.0f);
    // An unknown uid gives a null pointer, which callers have to check before using the result.
    EXPECT_EQ (processor.getParameter ("nothing"), nullptr);

    // Every parameter is a modulation target and reads the processor's matrix.
    palvex::ModMatrix::ReadScope matrix (processor.getModMatrix());
    EXPECT_EQ (matrix->getTargetValues().size(), declared.size());
    EXPECT_EQ (processor.getParameter ("midiChannel")->modTarget.matrix, &processor.getModMatrix());
}

TEST_F (ProcessorBlock, FixedAnswersOfTheBase)
{
    EXPECT_EQ (processor.getName(), "myplugin");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // One unnamed program is reported rather than none, because some hosts cannot cope with a
    // count of zero.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_TRUE (processor.hasEditor());
}

//==============================================================================
/** Records the host display updates and whether each came on the message thread. */
struct HostDisplayWatcher : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        latencyFlags.push_back (details.latencyChanged);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    // Both lists grow by one entry per call, so their length also tells how often the host was
    // informed.
    std::vector<bool> onMessageThread, latencyFlags;
};

struct ConfigSwitches : ProcessorBlock
{
    TestProcessor twoConfigs{testing_support::configDeclarations};
    HostDisplayWatcher watcher;
    // Refers to a parameter owned by twoConfigs, so it must be declared after it.
    Parameter& time = *twoConfigs.getParameter ("time");

    // The processor hears config switches of the parameters it listens to, as a product's
    // processor listens to its own.
    ConfigSwitches()
    {
        twoConfigs.addListener (&watcher);
        time.addListener (&twoConfigs);
    }
    ~ConfigSwitches() override
    {
        time.removeListener (&twoConfigs);
        twoConfigs.removeListener (&watcher);
    }
};

TEST_F (ConfigSwitches, OnTheMessageThreadTheHostIsToldAtOnce)
{
    time.setConfig (1);
    // No messages are pumped before this check, so the update must have been made directly within
    // setConfig().
    EXPECT_EQ (watcher.onMessageThread, (std::vector<bool>{true}));
    EXPECT_EQ (watcher.latencyFlags, (std::vector<bool>{true})); // JUCE's default details
}

TEST_F (ConfigSwitches, FromAnotherThreadTheHostIsToldOnTheMessageThread)
{
    std::thread other ([this] { time.setConfig (1); });
    other.join();
    // The other thread has finished, yet nothing has arrived: the update is waiting in the message
    // queue until this thread pumps it.
    EXPECT_TRUE (watcher.onMessageThread.empty());

    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([this] { return ! watcher.onMessageThread.empty(); }));
    EXPECT_EQ (watcher.onMessageThread, (std::vector<bool>{true}));
}

TEST_F (ConfigSwitches, AQueuedPresetSwitchingConfigsDefersTheHostUpdate)
{
    twoConfigs.setRateAndBufferSizeDetails (48000.0, 256);
    twoConfigs.prepareToPlay (48000.0, 256);
    auto preset = twoConfigs.createPreset ("beats", false);
    // The test edits this state by index, although time is declared third. The assertion stops it
    // before a different parameter's state could be changed.
    ASSERT_EQ (preset.paramStates[1].uid, "time");
    preset.paramStates[1].config = "beats";
    // 0.5 is 2^-1, a whole step within the tempo range of -4 to 2, so it is stored without being
    // moved by snapping.
    preset.paramStates[1].value = 0.5f;
    twoConfigs.queuePreset (preset, true);

    // Returns after the audio thread has been joined, so the preset is already applied when the
    // config is checked, while the host update is still pending.
    twoConfigs.runBlockOnAudioThread (256);

    EXPECT_EQ (time.getActiveConfig().name, "beats");
    EXPECT_EQ (time.getUserValue(), 0.5f);
    EXPECT_TRUE (watcher.onMessageThread.empty());
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([this] { return ! watcher.onMessageThread.empty(); }));
    EXPECT_EQ (watcher.onMessageThread, (std::vector<bool>{true}));
}
} // namespace
