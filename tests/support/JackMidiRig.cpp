/*
 * Sends scripted MIDI events into a JACK input port and records what a second client consumes,
 * block by block. The test thread and the two process callbacks share no lock. send() stores a
 * script and raises armed, and the sender's callback writes the events and lowers it again; the
 * consumer's callback fills records and then publishes their number in received. Each of these
 * atomics is stored with release and loaded with acquire by the other side, which makes the plain
 * data behind it visible there.
 */
#include "JackMidiRig.h"

#include <jack/jack.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support
{
namespace
{
// Never returns null. JackNoStartServer makes the open fail when no server is running, instead of
// starting one.
jack_client_t* openClient (const char* name)
{
    jack_status_t status{};
    auto* client = jack_client_open (name, JackNoStartServer, &status);
    if (client == nullptr)
        throw std::runtime_error (std::string ("cannot open the test client ") + name +
                                  " (status " + std::to_string ((int)status) + ")");
    return client;
}

/** Writes one event into an output port's buffer. JACK hands the buffer to the clients that
    read it through its process graph, whose futexes in shared memory ThreadSanitizer cannot
    see; with both clients in this one process it would take the hand-over for a race. So the
    bytes go in by a plain loop it does not watch, as another process's would. */
__attribute__ ((no_sanitize ("thread"))) bool
writeEvent (void* buffer, jack_nframes_t offset, const std::vector<jack_midi_data_t>& bytes)
{
    // JACK returns null when the event does not fit or its offset lies before that of the event
    // already written last, so a script has to be in offset order.
    auto* target = jack_midi_event_reserve (buffer, offset, bytes.size());
    if (target == nullptr)
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        target[i] = bytes[i];
    return true;
}

// Polls from the test thread and throws after 10 s, so a server that stops running its cycles
// fails the test instead of hanging it.
template <typename Condition> void waitFor (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("the JACK clients did not get there within 10 s");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

JackMidiRig::JackMidiRig (const juce::String& inputPortName, Consume consumeBlock)
    : consume (std::move (consumeBlock))
{
    // Reserved before the callbacks start, so that filling the block up to this size does not
    // allocate on JACK's thread.
    block.ensureSize (1 << 16);

    try
    {
        sender = openClient ("quorlin-sender");
        periodFrames = jack_get_buffer_size (sender);
        sampleRate = jack_get_sample_rate (sender);
        senderPort =
            jack_port_register (sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // JACK takes a process callback only while the client is inactive, so both are set before
        // activation.
        jack_set_process_callback (sender, &JackMidiRig::sendCycle, this);
        consumer = openClient ("quorlin-consumer");
        jack_set_process_callback (consumer, &JackMidiRig::consumeCycle, this);

        if (senderPort == nullptr || jack_activate (sender) != 0 || jack_activate (consumer) != 0)
            throw std::runtime_error ("cannot start the test clients");
        // JACK connects only ports of active clients, so this has to follow the activation.
        if (jack_connect (sender, jack_port_name (senderPort), inputPortName.toRawUTF8()) != 0)
            throw std::runtime_error ("cannot connect the sender to " +
                                      inputPortName.toStdString());
    }
    catch (...)
    {
        // Active clients would go on calling into a rig that is gone.
        closeClients();
        throw;
    }
}

JackMidiRig::~JackMidiRig() { closeClients(); }

void JackMidiRig::closeClients()
{
    for (auto** client : {&consumer, &sender})
        if (*client != nullptr)
        {
            // After this returns the callback no longer runs, so the members it uses may go.
            jack_deactivate (*client);
            jack_client_close (*client);
            *client = nullptr;
        }
}

void JackMidiRig::send (std::vector<SentMidiEvent> events)
{
    // Written before armed is raised, and from then on it belongs to the callback. Since this
    // method returns only once armed is lowered, the next call can replace the script without a
    // race, provided that one thread at a time sends.
    script = std::move (events);
    armed.store (true, std::memory_order_release);
    waitFor ([this] { return ! armed.load (std::memory_order_acquire); });
}

void JackMidiRig::waitForReceived (int count) const
{
    // A count above maxReceived cannot be reached and ends in the timeout.
    waitFor ([this, count] { return received.load (std::memory_order_acquire) >= count; });
}

std::vector<ReceivedMidiEvent> JackMidiRig::receivedEvents() const
{
    // The callback writes new records only from the published count upwards, so those copied here
    // are complete.
    const auto n = received.load (std::memory_order_acquire);
    return {records.begin(), records.begin() + n};
}

void JackMidiRig::waitCycles (int cycles) const
{
    // Multiplied before dividing to keep the fraction of a period: 10 cycles of 256 frames at
    // 48000 Hz give 53333 microseconds.
    std::this_thread::sleep_for (
        std::chrono::microseconds ((long long)cycles * periodFrames * 1000000 / sampleRate));
}

void* JackMidiRig::senderBuffer() const { return jack_port_get_buffer (senderPort, periodFrames); }

int JackMidiRig::sendCycle (jack_nframes_t frames, void* self)
{
    auto& rig = *static_cast<JackMidiRig*> (self);
    auto* buffer = jack_port_get_buffer (rig.senderPort, frames);
    // Needed in every cycle, armed or not, or events from an earlier cycle could be sent again.
    jack_midi_clear_buffer (buffer);
    rig.sendCycleStart = jack_last_frame_time (rig.sender);

    if (rig.armed.load (std::memory_order_acquire))
    {
        const auto write = [&]
        {
            for (const auto& event : rig.script)
                writeEvent (buffer, event.offset, event.bytes);
        };
        // The hook receives the write as a callable and decides when it runs within this cycle; if
        // it does not call it, nothing is sent.
        if (rig.aroundSend)
            rig.aroundSend (write);
        else
            write();
        // Lowered only after the writing, so when send() returns the script has been dealt with.
        rig.armed.store (false, std::memory_order_release);
    }
    return 0;
}

int JackMidiRig::consumeCycle (jack_nframes_t frames, void* self)
{
    auto& rig = *static_cast<JackMidiRig*> (self);
    // Counted even while not consuming, so a record's block number tells the cycle, not how many
    // blocks were consumed.
    ++rig.blockIndex;
    if (! rig.consuming.load (std::memory_order_acquire))
        return 0;

    rig.block.clear();
    rig.consume (rig.block, (int)frames);

    auto n = rig.received.load (std::memory_order_relaxed);
    for (const auto metadata : rig.block)
    {
        // Once the records are full, further events are dropped.
        if (n == maxReceived)
            break;
        auto& record = rig.records[(size_t)n++];
        record.block = rig.blockIndex;
        record.position = metadata.samplePosition;
        record.size = metadata.numBytes;
        // Keeps at most three bytes, while size holds the full length: a 10-byte message is stored
        // as its first three bytes with size 10.
        std::copy (metadata.data, metadata.data + juce::jmin (3, metadata.numBytes),
                   record.bytes.begin());
    }
    // Published once after the whole block, so a reader that sees the new count also sees finished
    // records.
    rig.received.store (n, std::memory_order_release);
    return 0;
}
} // namespace testing_support
