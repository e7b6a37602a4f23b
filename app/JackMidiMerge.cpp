/*
 * Copies the host's events into a preallocated buffer and lets the open JACK input add its own, or
 * hands the host's buffer straight back when there is nothing to add.
 */
#include "app/JackMidiMerge.h"

#include "app/StandaloneMidiInput.h"

JackMidiMerge::JackMidiMerge() { merged.ensureSize ((size_t)capacityBytes); }

juce::MidiBuffer& JackMidiMerge::merge (juce::MidiBuffer& hostMidi, int numSamples) noexcept
{
    auto* input = StandaloneMidiInput::current();

    if (input == nullptr || ! input->hasEventsBeforeCurrentCycle())
        return hostMidi;

    // Host data of 32768 bytes or more makes this zero or negative, so the copy below stays within
    // the reservation.
    const auto room =
        (capacityBytes - hostMidi.data.size()) / jackmidi::JackMidiInput::bytesPerBufferedEvent;

    if (room <= 0)
        return hostMidi;

    // The buffer's bytes are its sorted events: copying them keeps the host's order.
    merged.data.clearQuick();
    merged.data.addArray (hostMidi.data.getRawDataPointer(), hostMidi.data.size());
    input->addEventsTo (merged, numSamples, juce::jmin (room, maxJackEventsPerBlock));
    return merged;
}
