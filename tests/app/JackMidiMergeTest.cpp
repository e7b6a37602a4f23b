/*
 * Checks how JACK's notes reach the standalone processor's MIDI block: merged with the host's
 * events by position, or with the host's own buffer passed through when there is nothing to merge.
 * AppMidiRig plays the audio thread and adds a host controller event at position 5 to each block,
 * and the tests read back what the probe recorded.
 */
#include "tests/app/JackMidiProbe.h"

#include <gtest/gtest.h>

#include <set>

using app_test::AppMidiRig;

namespace
{
std::vector<jack_midi_data_t> noteOn (int note) { return {0x90, (jack_midi_data_t)note, 100}; }

/** The events of every block that held a JACK note, as (block, position, status, data). */
std::vector<std::array<int, 4>>
blocksWithNotes (const std::vector<testing_support::ReceivedMidiEvent>& events)
{
    // Takes two passes, because a host event can stand before the first note of its block and
    // would be missed in one. The mask drops the channel, so 0x9f counts as a note too.
    std::set<int> noteBlocks;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xf0) == 0x90)
            noteBlocks.insert (e.block);

    std::vector<std::array<int, 4>> found;
    for (const auto& e : events)
        if (noteBlocks.count (e.block) > 0)
            found.push_back ({e.block, e.position, e.bytes[0], e.bytes[1]});
    return found;
}
} // namespace

TEST (StandaloneJackMidi, TheProcessorsBlockHoldsTheHostsAndJacksEventsAtTheirPositions)
{
    AppMidiRig app;
    ASSERT_TRUE (app.input.isOpen());
    ASSERT_EQ (StandaloneMidiInput::current()->getPortName(), "quorlin-app-test MIDI:midi_in");

    app.rig->send ({{0, noteOn (60)}, {5, noteOn (61)}, {200, noteOn (62)}});
    app.rig->waitForReceived (1);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Three notes and the host's controller make four. On a timeout the loop just ends and the
    // size check below fails.
    while (blocksWithNotes (app.rig->receivedEvents()).size() < 4 &&
           juce::Time::getMillisecondCounter() < deadline)
        app.rig->waitCycles (1);

    const auto found = blocksWithNotes (app.rig->receivedEvents());
    ASSERT_EQ (found.size(), 4u);
    const auto block = found[0][0];
    const auto cc = 0xbf; // the host's controller on channel 16
    EXPECT_EQ (found[0], (std::array<int, 4>{block, 0, 0x90, 60}));
    EXPECT_EQ (found[1], (std::array<int, 4>{block, 5, cc, 7}))
        << "the host's event first at a shared position";
    EXPECT_EQ (found[2], (std::array<int, 4>{block, 5, 0x90, 61}));
    EXPECT_EQ (found[3], (std::array<int, 4>{block, 200, 0x90, 62}));
}

TEST (StandaloneJackMidi, BlocksWithoutJackEventsGetTheHostsBufferItself)
{
    AppMidiRig app;
    // These blocks do hold host events. They are not counted, as the probe was given the host's
    // buffer itself.
    app.rig->waitForReceived (20);
    EXPECT_EQ (app.mergedBlocks.load(), 0);

    app.rig->send ({{3, noteOn (60)}});
    app.rig->waitCycles (6);
    EXPECT_EQ (app.mergedBlocks.load(), 1) << "only the block that had JACK events to take";
}

TEST (StandaloneJackMidi, NoServerMeansNoInputAndUntouchedBlocks)
{
    ::setenv ("JACK_DEFAULT_SERVER", "quorlin-test-no-such-server", 1);
    // The variable is set only while the input is constructed, so later tests do not see the false
    // server name.
    StandaloneMidiInput input{"quorlin-app-test"};
    ::unsetenv ("JACK_DEFAULT_SERVER");
    EXPECT_FALSE (input.isOpen());
    EXPECT_EQ (StandaloneMidiInput::current(), nullptr);

    WithJackMidiInput<app_test::MidiProbe> processor;
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
    processor.processBlock (audio, midi);
    // Compares addresses, so an equal copy of the buffer would fail.
    EXPECT_EQ (processor.lastBuffer, &midi);
    EXPECT_EQ (processor.seen.getNumEvents(), 1);
}
