#pragma once

#include "platform/jackmidi/JackMidiInput.h"

#include <juce_events/juce_events.h>

#include <memory>

/** The standalone app's JACK MIDI input. While a JACK server runs it registers the port
    "midi_in" of the client named after the app with " MIDI", and the processor's blocks take
    its events (WithJackMidiInput); with no server it is closed and nothing changes, MIDI
    devices still come through JUCE. Lost events and a server that went away are told on
    stderr, once per run of them.

    Message thread: one at a time, made before the main window and destroyed after it. */
class StandaloneMidiInput : private juce::Timer
{
  public:
    explicit StandaloneMidiInput (const juce::String& appName);
    ~StandaloneMidiInput() override;

    /** The open input, or nullptr; any thread, the audio thread included. */
    static jackmidi::JackMidiInput* current() noexcept;

    bool isOpen() const noexcept { return input != nullptr; }

  private:
    void timerCallback() override;

    std::unique_ptr<jackmidi::JackMidiInput> input;
    bool toldShutDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMidiInput)
};
