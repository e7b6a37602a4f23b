/*
 * Feeds MIDI messages to a KeyboardState and checks what its listeners hear and which state each
 * note ends in. A table of sequences runs through one test body, which compares the recorded
 * calls, in order, with expected texts. Separate tests read the note states directly and remove a
 * listener while a call is under way. Notes go from pressed (2) through sustained (1), if the
 * pedal is down, to the default state.
 */
#include "framework/core/KeyboardState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using palvex::KeyboardState;

namespace
{
struct Recorder final : KeyboardState::Listener
{
    std::vector<std::string> calls;

    void onNoteOn (int note, KeyboardState::NoteState state) override
    {
        // Four decimals are enough to tell neighbouring velocities apart: 1 of 127 gives 0.0079
        // and 64 gives 0.5039.
        calls.push_back ("on " + std::to_string (note) + " " + std::to_string (state.pressedState) +
                         " " + juce::String (state.initialVelocity, 4).toStdString());
    }

    void onNoteOff (int note, KeyboardState::NoteState state) override
    {
        // A note that is reported as off carries the default state, so its last velocity is not
        // passed on.
        EXPECT_EQ (state, KeyboardState::NoteState{});
        calls.push_back ("off " + std::to_string (note));
    }
};

juce::MidiMessage on (int note, int velocity, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8)velocity);
}
juce::MidiMessage offMsg (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8)64);
}
juce::MidiMessage cc (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

// What a listener hears after an all-notes-off or all-sound-off message: one call for each of the
// 128 notes in ascending order, whether it was sounding or not.
std::vector<std::string> allNotesOff()
{
    std::vector<std::string> calls;
    for (int n = 0; n < 128; ++n)
        calls.push_back ("off " + std::to_string (n));
    return calls;
}

struct Sequence
{
    // Also becomes part of the test's name, so it has to be unique and may hold only letters,
    // digits and underscores.
    const char* name;
    // When true, note offs are reported at once and the pedal never counts as down, but all notes
    // off still works.
    bool ignoreSustainPedal;
    std::vector<juce::MidiMessage> messages;
    // Compared as a whole, so a missing, extra or reordered call fails the case.
    std::vector<std::string> expectedCalls;
    bool pedalDownAfter;
};

void PrintTo (const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

class KeyboardStateSequences : public ::testing::TestWithParam<Sequence>
{
};
} // namespace

TEST_P (KeyboardStateSequences, CallsListenersAsTracked)
{
    const auto& sequence = GetParam();
    KeyboardState keyboard (sequence.ignoreSustainPedal);
    Recorder recorder;
    keyboard.addListener (&recorder);

    for (const auto& m : sequence.messages)
        keyboard.processMidiMessage (m);

    EXPECT_EQ (recorder.calls, sequence.expectedCalls);
    EXPECT_EQ (keyboard.isSustainPedalDown(), sequence.pedalDownAfter);
    // The recorder is destroyed before the keyboard, which would otherwise be left holding a
    // pointer to it.
    keyboard.removeListener (&recorder);
}

static std::vector<std::string> concat (std::vector<std::string> a,
                                        const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// The pedal counts as down from value 64, so 63 lifts it. While it is down a note off is held back
// until the pedal rises, even for a note that was not on, and held notes are then released from
// the lowest up: 72, 48, 60 come out as 48, 60, 72. Pressing a held note again makes it pressed,
// so lifting the pedal leaves it on. A note on with velocity 0 counts as a note off, and the
// channel plays no part, so channel 2 can end a note begun on channel 1.
INSTANTIATE_TEST_SUITE_P (
    Midi, KeyboardStateSequences,
    ::testing::Values (
        Sequence{"NoteOnAndOff",
                 false,
                 {on (60, 127), offMsg (60)},
                 {"on 60 2 1.0000", "off 60"},
                 false},
        Sequence{"VelocityZeroIsNoteOff",
                 false,
                 {on (60, 64), on (60, 0)},
                 {"on 60 2 0.5039", "off 60"},
                 false},
        Sequence{"RepeatedNoteOnsReplaceVelocity",
                 false,
                 {on (60, 127), on (60, 1)},
                 {"on 60 2 1.0000", "on 60 2 0.0079"},
                 false},
        Sequence{"ChannelsAreIgnored",
                 false,
                 {on (60, 100, 1), offMsg (60, 2)},
                 {"on 60 2 0.7874", "off 60"},
                 false},
        Sequence{"OffForAnOffNoteStillReported", false, {offMsg (61)}, {"off 61"}, false},
        Sequence{"PedalDownMarksOffNoteSustained",
                 false,
                 {cc (64, 127), offMsg (61), cc (64, 0)},
                 {"off 61"},
                 false},
        Sequence{"PedalHoldsUntilUp",
                 false,
                 {cc (64, 64), on (60, 127), offMsg (60), cc (64, 63)},
                 {"on 60 2 1.0000", "off 60"},
                 false},
        Sequence{
            "PedalUpReleasesInAscendingOrder",
            false,
            {cc (64, 100), on (72, 127), on (48, 127), on (60, 127), offMsg (72), offMsg (48),
             offMsg (60), cc (64, 0)},
            {"on 72 2 1.0000", "on 48 2 1.0000", "on 60 2 1.0000", "off 48", "off 60", "off 72"},
            false},
        Sequence{"RepressingSustainedNoteKeepsItThroughPedalUp",
                 false,
                 {cc (64, 127), on (60, 127), offMsg (60), on (60, 127), cc (64, 0)},
                 {"on 60 2 1.0000", "on 60 2 1.0000"},
                 false},
        Sequence{"PedalDownStaysDown", false, {cc (64, 64), cc (64, 127)}, {}, true},
        Sequence{"AllNotesOffReleasesEveryNoteAndLiftsPedal",
                 false,
                 {cc (64, 127), cc (123, 0)},
                 allNotesOff(),
                 false},
        Sequence{"AllSoundOffReleasesEveryNote",
                 false,
                 {on (5, 127), cc (120, 0)},
                 concat ({"on 5 2 1.0000"}, allNotesOff()),
                 false},
        Sequence{"IgnoredPedalReportsOffsAtOnce",
                 true,
                 {cc (64, 127), on (60, 127), offMsg (60)},
                 {"on 60 2 1.0000", "off 60"},
                 false},
        Sequence{"IgnoredPedalStillHonoursAllNotesOff", true, {cc (123, 0)}, allNotesOff(), false},
        Sequence{"NoteNumbersAbove127Ignored",
                 false,
                 {juce::MidiMessage (0x90, 200, 100), juce::MidiMessage (0x80, 255, 0)},
                 {},
                 false},
        Sequence{"OtherMessagesIgnored",
                 false,
                 {juce::MidiMessage::pitchWheel (1, 100), cc (1, 64),
                  juce::MidiMessage::programChange (1, 3),
                  juce::MidiMessage::channelPressureChange (1, 20)},
                 {},
                 false}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KeyboardState, NoteStatesTrackPressedSustainedAndOff)
{
    KeyboardState keyboard (false);
    keyboard.processMidiMessage (on (60, 127));
    EXPECT_EQ (keyboard.noteStates[60], (KeyboardState::NoteState{2, 1.0f}));
    EXPECT_TRUE (keyboard.isHeld (60));

    // The pedal goes down while the key is still pressed; the note off that follows then moves the
    // note to sustained instead of releasing it.
    keyboard.processMidiMessage (cc (64, 127));
    keyboard.processMidiMessage (offMsg (60));
    EXPECT_EQ (keyboard.noteStates[60], (KeyboardState::NoteState{1, 1.0f}))
        << "velocity kept while sustained";
    EXPECT_TRUE (keyboard.isHeld (60));

    keyboard.processMidiMessage (cc (64, 0));
    EXPECT_EQ (keyboard.noteStates[60], KeyboardState::NoteState{});
    EXPECT_FALSE (keyboard.isHeld (60));
}

TEST (KeyboardState, ListenerMayRemoveItselfDuringACall)
{
    struct SelfRemover final : KeyboardState::Listener
    {
        // Set after construction, since the listener needs the keyboard in order to remove itself
        // from inside its callback.
        KeyboardState* keyboard = nullptr;
        int offs = 0;
        void onNoteOn (int, KeyboardState::NoteState) override {}
        void onNoteOff (int, KeyboardState::NoteState) override
        {
            ++offs;
            keyboard->removeListener (this);
        }
    };

    KeyboardState keyboard (false);
    SelfRemover first;
    Recorder second;
    first.keyboard = &keyboard;
    // The listener that removes itself comes first, so its removal happens while second is still
    // waiting for the same call.
    keyboard.addListener (&first);
    keyboard.addListener (&second);

    // One message causes 128 note-off calls, so first is gone after note 0 and must not be called
    // for the other 127.
    keyboard.processMidiMessage (cc (123, 0));

    EXPECT_EQ (first.offs, 1);
    EXPECT_EQ (second.calls.size(), 128u) << "later listeners still hear every call";
    keyboard.removeListener (&second);
}
