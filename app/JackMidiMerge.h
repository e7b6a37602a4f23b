#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Gives a block the standalone's JACK MIDI events alongside the host's MIDI, in a buffer of
    its own reserved beforehand, so the audio thread never allocates for them. When the
    host's MIDI leaves no room, the JACK events wait for a later block. */
class JackMidiMerge
{
  public:
    /** Bounds the audio thread's work when a flood of events comes in. */
    static constexpr int maxJackEventsPerBlock = 256;
    static constexpr int capacityBytes = 1 << 15;

    /** Reserves the buffer: not on the audio thread. */
    JackMidiMerge();

    /** Audio thread: hostMidi itself when no JACK event is due, otherwise this merge's buffer
        holding hostMidi's events and the due JACK events at their positions. */
    juce::MidiBuffer& merge (juce::MidiBuffer& hostMidi, int numSamples) noexcept;

  private:
    juce::MidiBuffer merged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackMidiMerge)
};
