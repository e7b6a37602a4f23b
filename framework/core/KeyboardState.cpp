/*
 * Turns raw MIDI bytes into a table of note states and tells listeners about note starts and ends.
 * Note-ons fill the table, and note-offs either clear an entry through releaseNote or, with the
 * pedal down, leave it sustained until the pedal lifts. Both tables are updated before a listener
 * is called, so a callback sees the new state.
 */
#include "framework/core/KeyboardState.h"

namespace palvex
{
namespace
{
constexpr int sustainController = 64;
constexpr int allSoundOffController = 120;
constexpr int allNotesOffController = 123;
} // namespace

KeyboardState::KeyboardState (bool shouldIgnoreSustainPedal)
    : ignoreSustainPedal (shouldIgnoreSustainPedal), noteStates ((size_t)numNotes)
{
}

void KeyboardState::releaseNote (int note)
{
    heldNotes[(size_t)note] = false;
    noteStates[(size_t)note] = {};
    listeners.call ([note] (Listener& l) { l.onNoteOff (note, {}); });
}

void KeyboardState::processMidiMessage (juce::MidiMessage message)
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 1)
        return;

    // Masking the low four bits drops the channel, so 0x93 is handled as 0x90.
    const auto status = data[0] & 0xf0;
    const int first = message.getRawDataSize() > 1 ? data[1] : 0;
    const int second = message.getRawDataSize() > 2 ? data[2] : 0;

    if (status == 0xb0 && first == sustainController && ! ignoreSustainPedal)
    {
        if (second >= 64)
        {
            sustainPedalDown = true;
            return;
        }

        // The pedal still reads as down to listeners during these releases; the flag is cleared
        // afterwards.
        for (int note = 0; note < numNotes; ++note)
            if (noteStates[(size_t)note].pressedState == sustained)
                releaseNote (note);

        sustainPedalDown = false;
        return;
    }

    const bool isNoteOn = status == 0x90 && second != 0;
    const bool isNoteOff = status == 0x80 || (status == 0x90 && second == 0);

    if ((isNoteOn || isNoteOff) && first >= numNotes)
        return;

    if (isNoteOn)
    {
        // Velocity 127 gives 1.0 and 64 gives about 0.504.
        const NoteState state{pressed, (float)second * (1.0f / 127.0f)};
        noteStates[(size_t)first] = state;
        heldNotes[(size_t)first] = true;
        listeners.call ([first, state] (Listener& l) { l.onNoteOn (first, state); });
        return;
    }

    if (isNoteOff)
    {
        // Listeners hear nothing yet, and heldNotes and the velocity stay as they are.
        if (sustainPedalDown)
            noteStates[(size_t)first].pressedState = sustained;
        else
            releaseNote (first);
        return;
    }

    if (status == 0xb0 && (first == allNotesOffController || first == allSoundOffController))
    {
        for (int note = 0; note < numNotes; ++note)
            releaseNote (note);

        sustainPedalDown = false;
    }
}
} // namespace palvex
