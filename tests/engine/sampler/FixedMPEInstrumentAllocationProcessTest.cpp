// The fixed-storage MPE instrument on the audio thread: every kind of MIDI it handles, up to
// every channel and note number sounding at once, neither allocates nor frees. This program
// counts the calls of the allocation functions on the thread that plays the audio thread.
#include "engine/sampler/FixedMPEInstrument.h"

#include <gtest/gtest.h>

#include "tests/support/allocation/AllocationCounter.h"

using sampler2::FixedMPEInstrument;
using testing_support::countAllocationsOnNewThread;

namespace
{
struct CountingListener : juce::MPEInstrument::Listener
{
    void noteAdded (juce::MPENote) override { ++added; }
    void noteReleased (juce::MPENote) override { ++released; }
    void notePitchbendChanged (juce::MPENote) override { ++changed; }
    void notePressureChanged (juce::MPENote) override { ++changed; }
    void noteTimbreChanged (juce::MPENote) override { ++changed; }
    void noteKeyStateChanged (juce::MPENote) override { ++changed; }

    int added = 0, released = 0, changed = 0;
};

/** Every channel and note on, moved by every controller the instrument reads, then let go by
    note-offs, pedals, resets and a release of all. */
void playEverything (FixedMPEInstrument& instrument)
{
    using juce::MidiMessage;
    for (int channel = 1; channel <= 16; ++channel)
    {
        instrument.processNextMidiEvent (MidiMessage::controllerEvent (channel, 64, 127));
        for (int note = 0; note < 128; ++note)
            instrument.processNextMidiEvent (MidiMessage::noteOn (channel, note, (juce::uint8)90));
        instrument.processNextMidiEvent (MidiMessage::pitchWheel (channel, 12000));
        instrument.processNextMidiEvent (MidiMessage::channelPressureChange (channel, 70));
        for (const auto controller : {102, 70, 106, 74, 66, 101, 100, 6})
            instrument.processNextMidiEvent (MidiMessage::controllerEvent (channel, controller, 1));
        instrument.processNextMidiEvent (MidiMessage::aftertouchChange (channel, 60, 50));
    }
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; note += 2)
            instrument.processNextMidiEvent (MidiMessage::noteOff (channel, note));
    for (int channel = 1; channel <= 8; ++channel)
    {
        instrument.processNextMidiEvent (MidiMessage::controllerEvent (channel, 64, 0));
        instrument.processNextMidiEvent (MidiMessage::allNotesOff (channel));
    }
    instrument.processNextMidiEvent (MidiMessage::controllerEvent (9, 121, 0));
    instrument.releaseAllNotes();
}
} // namespace

TEST (FixedMPEInstrumentOnTheAudioThread, NeitherAllocatesNorFreesInEitherMode)
{
    for (const bool legacy : {true, false})
    {
        FixedMPEInstrument instrument (
            juce::MPEZoneLayout (juce::MPEZone (juce::MPEZone::Type::lower, 15)));
        if (legacy)
            instrument.enableLegacyMode();
        CountingListener listener;
        instrument.addListener (&listener);

        const auto counts = countAllocationsOnNewThread ([&] { playEverything (instrument); });

        EXPECT_EQ (listener.added, FixedMPEInstrument::maxNotes);
        EXPECT_EQ (listener.released, FixedMPEInstrument::maxNotes);
        EXPECT_GT (listener.changed, 0);
        EXPECT_EQ (counts.allocations, 0) << (legacy ? "legacy" : "MPE");
        EXPECT_EQ (counts.frees, 0) << (legacy ? "legacy" : "MPE");
    }
}
