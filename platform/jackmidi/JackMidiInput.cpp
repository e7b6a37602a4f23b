/*
 * Receives MIDI through a JACK client of its own and carries it from JACK's process callback to
 * the audio thread. Once open has activated the client, process hands each cycle's port buffer to
 * receive, which stamps the short messages with absolute frame times and pushes them into the
 * queue. addEventsTo takes them out on the other side and turns the frames back into sample
 * offsets, one block later. Besides the queue, two atomics cross threads: the drop counter and the
 * shutdown flag, which stops further reading.
 */
#include "platform/jackmidi/JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <iostream>

namespace jackmidi
{
namespace
{
// Frame times wrap around; differences of nearby times are read as signed.
std::int32_t framesFrom (std::uint32_t from, std::uint32_t to) noexcept
{
    // The unsigned subtraction survives the wrap: from 0xfffffff0 to 0x10 gives 32, and the
    // reverse gives -32.
    return static_cast<std::int32_t> (to - from);
}

bool isCarried (const jack_midi_event_t& event) noexcept
{
    // Guards both the read of the first byte below and the copy into the fixed array in receive.
    if (event.size == 0 || event.size > (size_t)JackMidiInput::maxEventBytes)
        return false;

    const auto status = event.buffer[0];

    // Data bytes first are the middle of a split system exclusive message.
    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return false;

    // The size must match the status byte: a note-on (0x90) needs 3 bytes, a program change (0xc0)
    // needs 2.
    return juce::MidiMessage::getMessageLengthFromFirstByte (status) == (int)event.size;
}
} // namespace

std::unique_ptr<JackMidiInput> JackMidiInput::open (const juce::String& clientName,
                                                    const juce::String& portName)
{
    jack_status_t status{};
    auto* client = jack_client_open (clientName.toRawUTF8(), JackNoStartServer, &status);

    if (client == nullptr)
    {
        if ((status & JackServerFailed) == 0)
            std::cerr << "JACK MIDI input: cannot open a client (status 0x" << std::hex
                      << (int)status << std::dec << ")\n";
        return {};
    }

    auto* port = jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE,
                                     JackPortIsInput | JackPortIsTerminal, 0);

    if (port == nullptr)
    {
        std::cerr << "JACK MIDI input: cannot register the port \"" << portName << "\"\n";
        jack_client_close (client);
        return {};
    }

    // From here the object owns the client, so a failed activation closes it through the
    // destructor.
    std::unique_ptr<JackMidiInput> input (new JackMidiInput (client, port));

    // The callbacks keep a raw pointer to the object, so they are set before activation and the
    // destructor deactivates before closing.
    jack_set_process_callback (client, &JackMidiInput::process, input.get());
    jack_on_shutdown (client, &JackMidiInput::serverShutDown, input.get());

    if (jack_activate (client) != 0)
    {
        std::cerr << "JACK MIDI input: cannot activate the client\n";
        return {};
    }

    return input;
}

JackMidiInput::JackMidiInput (jack_client_t* c, jack_port_t* p)
    : client (c), port (p), sampleRate ((double)jack_get_sample_rate (c))
{
}

JackMidiInput::~JackMidiInput()
{
    // Deactivating waits for a running process callback to return.
    if (! shutDown.load())
        jack_deactivate (client);

    jack_client_close (client);
}

juce::String JackMidiInput::getPortName() const
{
    return juce::String::fromUTF8 (jack_port_name (port));
}

int JackMidiInput::process (jack_nframes_t numFrames, void* self) noexcept
{
    auto& input = *static_cast<JackMidiInput*> (self);
    input.receive (jack_port_get_buffer (input.port, numFrames),
                   jack_last_frame_time (input.client));
    return 0;
}

void JackMidiInput::serverShutDown (void* self) noexcept
{
    static_cast<JackMidiInput*> (self)->shutDown.store (true);
}

void JackMidiInput::receive (void* portBuffer, jack_nframes_t cycleStart) noexcept
{
    if (portBuffer == nullptr)
        return;

    const auto count = jack_midi_get_event_count (portBuffer);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t in;

        if (jack_midi_event_get (&in, portBuffer, i) != 0 || ! isCarried (in))
            continue;

        MidiEvent event;
        event.frame = cycleStart + in.time;
        event.size = static_cast<std::uint8_t> (in.size);
        std::copy (in.buffer, in.buffer + in.size, event.bytes.begin());

        if (! queue.push (event))
            droppedEvents.fetch_add (1, std::memory_order_relaxed);
    }
}

bool JackMidiInput::hasEventsBeforeCurrentCycle() const noexcept
{
    if (shutDown.load())
        return false;

    const auto* front = queue.front();
    return front != nullptr && framesFrom (jack_last_frame_time (client), front->frame) < 0;
}

void JackMidiInput::addEventsTo (juce::MidiBuffer& block, int numSamples, int maxEvents) noexcept
{
    if (shutDown.load() || numSamples <= 0)
        return;

    const auto cycleStart = jack_last_frame_time (client);
    // With cycleStart 1000 and 256 samples the block starts at 744: an event at frame 800 lands at
    // 56, one at 700 is clamped to 0.
    const auto blockStart = cycleStart - (std::uint32_t)numSamples;
    const auto staleAfter = (std::int32_t)sampleRate;
    int added = 0;

    while (const auto* event = queue.front())
    {
        if (framesFrom (cycleStart, event->frame) >= 0)
            break;

        if (framesFrom (event->frame, cycleStart) > staleAfter)
        {
            droppedEvents.fetch_add (1, std::memory_order_relaxed);
        }
        else
        {
            // Checked after the stale test, so discarded events don't use up the limit; the event
            // stays queued for the next block.
            if (added == maxEvents)
                break;

            const auto position =
                juce::jlimit (0, numSamples - 1, framesFrom (blockStart, event->frame));
            block.addEvent (event->bytes.data(), event->size, position);
            ++added;
        }

        // Popped last, because event points into the ring's slot, which the producer may overwrite
        // once it is released.
        queue.pop();
    }
}
} // namespace jackmidi
