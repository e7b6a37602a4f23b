#pragma once

#include "app/StandaloneMidiInput.h"
#include "app/WithJackMidiInput.h"
#include "framework/core/ProcessorBase.h"
#include "tests/support/JackMidiRig.h"
#include "tests/support/JackServer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace app_test
{
/** A processor that keeps a copy of the MIDI of its last block, and which buffer came. */
class MidiProbe : public ProcessorBase
{
  public:
    MidiProbe()
        : ProcessorBase (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        seen.ensureSize (1 << 16);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        lastBuffer = &midi;
        seen.data.clearQuick();
        seen.data.addArray (midi.data.getRawDataPointer(), juce::jmin (midi.data.size(), 1 << 16));
    }
    using AudioProcessor::processBlock;

    void prepareToPlay (double, int) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::MidiBuffer seen;
    const juce::MidiBuffer* lastBuffer = nullptr;
};

/** The app's JACK MIDI input on a server of the test's own, and the standalone's audio thread
    played by a JACK client that runs the wrapped probe every cycle with one host event of its
    own at position 5 (as the device manager's MIDI devices would give), recording what the
    probe saw. */
struct AppMidiRig
{
    static constexpr int hostEventPosition = 5;

    explicit AppMidiRig (std::function<void (const std::function<void()>&)> aroundBlock = {})
        : around (std::move (aroundBlock))
    {
        hostMidi.ensureSize (1024);
        audio.setSize (2, 4096);
        rig = std::make_unique<testing_support::JackMidiRig> (
            "quorlin-app-test MIDI:midi_in",
            [this] (juce::MidiBuffer& block, int numFrames) { runBlock (block, numFrames); });
    }

    void runBlock (juce::MidiBuffer& block, int numFrames)
    {
        hostMidi.clear();
        if (withHostEvent.load())
            hostMidi.addEvent (juce::MidiMessage::controllerEvent (16, 7, 99), hostEventPosition);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, numFrames);
        const auto work = [&] { processor.processBlock (view, hostMidi); };
        if (around)
            around (work);
        else
            work();
        if (processor.lastBuffer != &hostMidi)
            ++mergedBlocks;
        block.data.addArray (processor.seen.data.getRawDataPointer(), processor.seen.data.size());
    }

    testing_support::JackServer server;
    StandaloneMidiInput input{"quorlin-app-test"};
    WithJackMidiInput<MidiProbe> processor;
    std::function<void (const std::function<void()>&)> around;
    juce::MidiBuffer hostMidi;
    juce::AudioBuffer<float> audio;
    std::atomic<bool> withHostEvent{true};
    std::atomic<int> mergedBlocks{0};
    std::unique_ptr<testing_support::JackMidiRig> rig;
};
} // namespace app_test
