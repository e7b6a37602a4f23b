/*
 * Opens the JACK port and publishes it through one atomic pointer, while a one-second timer on the
 * message thread reports lost events and a closed port on stderr. If the port cannot be opened,
 * the pointer stays null and no timer runs.
 */
#include "app/StandaloneMidiInput.h"

#include <atomic>
#include <iostream>

namespace
{
std::atomic<jackmidi::JackMidiInput*> openInput{nullptr};
}

StandaloneMidiInput::StandaloneMidiInput (const juce::String& appName)
    : input (jackmidi::JackMidiInput::open (appName + " MIDI", "midi_in"))
{
    if (input == nullptr)
        return;

    openInput.store (input.get());
    startTimer (1000);
}

StandaloneMidiInput::~StandaloneMidiInput()
{
    stopTimer();
    // Cleared before the member input is freed. A block that already loaded the pointer is not
    // waited for, so audio must have stopped by now.
    openInput.store (nullptr);
}

jackmidi::JackMidiInput* StandaloneMidiInput::current() noexcept { return openInput.load(); }

void StandaloneMidiInput::timerCallback()
{
    if (const auto dropped = input->takeDroppedCount(); dropped > 0)
        std::cerr << "JACK MIDI input: " << dropped
                  << " events lost (the audio did not take them in time)\n";

    // The input stays: the audio thread may still hold it, and it takes nothing now.
    if (input->wasShutDown() && ! toldShutDown)
    {
        toldShutDown = true;
        std::cerr << "JACK MIDI input: the JACK server closed the port " << input->getPortName()
                  << "\n";
    }
}
