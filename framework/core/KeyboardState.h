#pragma once

#include "framework/core/ForwardListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace palvex
{
/** Which of the 128 notes are pressed, held by the sustain pedal or off, with the velocity of
    each note's last note-on. MIDI channels are ignored: all channels share one table.

    Used on one thread only (the sampler's instance on the audio thread), so it takes no lock
    and never allocates after construction.
*/
class KeyboardState
{
  public:
    struct NoteState
    {
        int pressedState = 0; // 0 off, 1 sustained, 2 pressed
        float initialVelocity = 0.0f;

        bool operator== (const NoteState&) const = default;
    };

    static constexpr int off = 0;
    static constexpr int sustained = 1;
    static constexpr int pressed = 2;
    static constexpr int numNotes = 128;

    class Listener
    {
      public:
        virtual void onNoteOn (int note, NoteState state) = 0;
        virtual void onNoteOff (int note, NoteState state) = 0;

      protected:
        ~Listener() = default;
    };

    explicit KeyboardState (bool ignoreSustainPedal);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    void processMidiMessage (juce::MidiMessage message);

    bool isSustainPedalDown() const noexcept { return sustainPedalDown; }
    bool isHeld (int note) const noexcept
    {
        return note >= 0 && note < numNotes && heldNotes[(size_t)note];
    }

    const bool ignoreSustainPedal;
    std::vector<NoteState> noteStates;

  private:
    bool sustainPedalDown = false;
    std::array<bool, numNotes>
        heldNotes{}; // pressed or sustained; fixed so the audio thread never allocates
    ForwardListenerList<Listener> listeners;

    void releaseNote (int note);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardState)
};
} // namespace palvex
