#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <jack/types.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace testing_support
{
struct SentMidiEvent
{
    jack_nframes_t offset;
    std::vector<jack_midi_data_t> bytes;
};

struct ReceivedMidiEvent
{
    int block = 0;
    int position = 0;
    int size = 0;
    std::array<juce::uint8, 3> bytes{};
};

/** Two JACK clients on the current server around a MIDI input under test: a sender whose
    MIDI output is connected to the input port and plays a script of events in one cycle, and
    a consumer that plays the standalone's audio thread: every cycle it asks for a block of
    MIDI and records what it got. The consumer's block is reserved beforehand, so the rig
    allocates nothing on the JACK threads.

    Construct, send and read on one thread; the callbacks run on JACK's threads. */
class JackMidiRig
{
  public:
    static constexpr int maxReceived = 16384;

    /** Fills the (cleared) block of one cycle of numFrames; on the consumer's JACK thread. */
    using Consume = std::function<void (juce::MidiBuffer& block, int numFrames)>;
    /** Wraps the sender's writing of its cycle, on the sender's JACK thread. */
    using AroundSend = std::function<void (const std::function<void()>& write)>;

    JackMidiRig (const juce::String& inputPortName, Consume consume);
    ~JackMidiRig();

    /** Stops both clients; the input under test stays. */
    void closeClients();

    /** Plays the events in the sender's next cycle and waits until that cycle has run. */
    void send (std::vector<SentMidiEvent> events);

    void waitForReceived (int count) const;
    std::vector<ReceivedMidiEvent> receivedEvents() const;

    /** Lets about that many periods of the current server pass. */
    void waitCycles (int cycles) const;

    /** The consumer asks for blocks only while this holds. */
    std::atomic<bool> consuming{true};
    AroundSend aroundSend;

    /** On the sender's thread: its output buffer and its cycle's start. */
    void* senderBuffer() const;
    jack_nframes_t sendCycleStart = 0;

  private:
    static int sendCycle (jack_nframes_t frames, void* self);
    static int consumeCycle (jack_nframes_t frames, void* self);

    Consume consume;
    jack_client_t* sender = nullptr;
    jack_port_t* senderPort = nullptr;
    jack_client_t* consumer = nullptr;
    jack_nframes_t periodFrames = 0;
    jack_nframes_t sampleRate = 0;
    std::vector<SentMidiEvent> script;
    std::atomic<bool> armed{false};
    juce::MidiBuffer block;
    int blockIndex = 0;
    std::array<ReceivedMidiEvent, maxReceived> records{};
    std::atomic<int> received{0};

    JackMidiRig (const JackMidiRig&) = delete;
    JackMidiRig& operator= (const JackMidiRig&) = delete;
};
} // namespace testing_support
