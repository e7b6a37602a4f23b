#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "platform/jackmidi/MidiEventRing.h"

#include <jack/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace jackmidi
{
/** A MIDI input port on a running JACK server, for hosts whose audio backend carries no MIDI.

    JACK's process callback only copies each cycle's events, stamped with their frame, into a
    queue of fixed capacity: it never allocates, locks or waits. The audio thread takes the
    events of earlier cycles into its block at the same offsets they had in their own cycle,
    so timing within a period survives one period of latency.

    Threads: open and destroy on the message thread; addEventsTo on the one audio thread;
    the drop counters from any thread.
*/
class JackMidiInput
{
  public:
    /** Events kept between two audio blocks; more are dropped and counted. */
    static constexpr int queueCapacity = 4096;
    /** Channel and system common messages fit; system exclusive ones are not carried. */
    static constexpr int maxEventBytes = MidiEvent::maxBytes;
    /** What one event of up to maxEventBytes takes in a juce::MidiBuffer. */
    static constexpr int bytesPerBufferedEvent =
        (int)(sizeof (std::int32_t) + sizeof (std::uint16_t)) + maxEventBytes;

    /** Connects to the default JACK server, registers portName as a MIDI input and starts
        receiving. Empty when no server runs (none is ever started); other failures are told
        on stderr and give an empty result too. */
    static std::unique_ptr<JackMidiInput> open (const juce::String& clientName,
                                                const juce::String& portName);

    ~JackMidiInput();

    /** The port's full name, "client:port". */
    juce::String getPortName() const;
    double getSampleRate() const noexcept { return sampleRate; }

    /** Audio thread, inside a JACK cycle: adds to block the queued events of the cycles
        before the current one, each at its offset from the previous cycle's start (earlier
        ones at 0, in order), at most maxEvents of them; events older than a second are
        dropped. Events of the current cycle wait for the next block. */
    void addEventsTo (juce::MidiBuffer& block, int numSamples, int maxEvents) noexcept;

    /** Whether an event of an earlier cycle is waiting: the audio thread's cheap check. */
    bool hasEventsBeforeCurrentCycle() const noexcept;

    /** The process callback's work on the port's buffer for the cycle starting at
        cycleStart: a real-time copy into the queue. */
    void receive (void* portBuffer, jack_nframes_t cycleStart) noexcept;

    /** Events lost since the last call: the queue was full, or they waited over a second. */
    int takeDroppedCount() noexcept { return droppedEvents.exchange (0); }

    /** The server shut the client down (it stopped or threw the client out). */
    bool wasShutDown() const noexcept { return shutDown.load(); }

  private:
    JackMidiInput (jack_client_t* client, jack_port_t* port);

    static int process (jack_nframes_t numFrames, void* self) noexcept;
    static void serverShutDown (void* self) noexcept;

    jack_client_t* client;
    jack_port_t* port;
    double sampleRate;
    MidiEventRing queue{queueCapacity};
    std::atomic<int> droppedEvents{0};
    std::atomic<bool> shutDown{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackMidiInput)
};
} // namespace jackmidi
