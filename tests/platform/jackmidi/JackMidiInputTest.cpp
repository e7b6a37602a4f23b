/*
 * Runs a JackMidiInput against a live JACK server and checks which events reach the consumer's
 * blocks, where in the block, and what is dropped. The fixture starts the server, opens the input
 * and builds a rig that sends events to the input's port and pulls them out again with
 * addEventsTo. A typical test sends one cycle, waits for the expected number of events, then lets
 * a few more cycles pass so that a surplus event would show. Tests change the block limit, or
 * pause the pulling, while the rig runs.
 */
#include "platform/jackmidi/JackMidiInput.h"
#include "tests/support/JackMidiRig.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <chrono>
#include <thread>

using jackmidi::JackMidiInput;
using testing_support::JackMidiRig;
using testing_support::JackServer;
using ReceivedEvent = testing_support::ReceivedMidiEvent;
using SentEvent = testing_support::SentMidiEvent;

namespace
{
// Status 0x90 is a note-on for the first channel. Keep the velocity from 1 to 127: MIDI reads a
// note-on with velocity 0 as a note-off.
std::vector<jack_midi_data_t> noteOn (int note, int velocity = 100)
{
    return {0x90, (jack_midi_data_t)note, (jack_midi_data_t)velocity};
}

std::vector<jack_midi_data_t> noteOff (int note) { return {0x80, (jack_midi_data_t)note, 0}; }

std::vector<int> positionsOf (const std::vector<ReceivedEvent>& events)
{
    std::vector<int> positions;
    for (const auto& e : events)
        positions.push_back (e.position);
    return positions;
}

// The second byte is the note number of a note but the controller number of a 0xb0 message. Use
// this for messages of two bytes or more.
std::vector<int> secondBytesOf (const std::vector<ReceivedEvent>& events)
{
    std::vector<int> bytes;
    for (const auto& e : events)
        bytes.push_back (e.bytes[1]);
    return bytes;
}

// Throws instead of returning null because it runs in a member initialiser, where the fatal
// GoogleTest assertions can't be used.
std::unique_ptr<JackMidiInput> openInput()
{
    auto input = JackMidiInput::open ("quorlin-input", "midi_in");
    if (input == nullptr)
        throw std::runtime_error ("the input did not open");
    return input;
}

// The order of the members matters. The server must run before the input opens, and the rig's
// initialiser asks the input for its port name. Destruction goes the other way, so the rig, whose
// callback uses the input, goes first and the server last.
class JackMidiInputTest : public ::testing::Test
{
  protected:
    JackServer server;
    std::unique_ptr<JackMidiInput> input = openInput();
    std::atomic<int> maxEventsPerBlock{1 << 12};
    // While this is off the rig takes nothing, so events pile up in the input's queue.
    void consuming (bool on) { rig->consuming.store (on); }

    // The limit is read afresh for each block, so a test can change it while the rig is running.
    std::unique_ptr<JackMidiRig> rig = std::make_unique<JackMidiRig> (
        input->getPortName(), [this] (juce::MidiBuffer& block, int numFrames)
        { input->addEventsTo (block, numFrames, maxEventsPerBlock.load()); });
};
} // namespace

TEST (JackMidiInputWithoutServer, OpensNothingAndStartsNoServer)
{
    const char* previous = std::getenv ("JACK_DEFAULT_SERVER");
    // Copied because setenv may invalidate what getenv returned. The pointer is used afterwards
    // just to tell whether the variable was set.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv ("JACK_DEFAULT_SERVER", "quorlin-test-no-such-server", 1);

    EXPECT_EQ (JackMidiInput::open ("quorlin-input", "midi_in"), nullptr);

    jack_status_t status{};
    // The flag keeps this check from starting a server itself, so a client here would mean that
    // one is already running under the made-up name.
    auto* client = jack_client_open ("quorlin-check", JackNoStartServer, &status);
    EXPECT_EQ (client, nullptr) << "opening the input must not have started a server";
    if (client != nullptr)
        jack_client_close (client);

    // Later tests in this process read the same environment, so a variable that was unset is
    // removed again rather than set to an empty text.
    if (previous != nullptr)
        ::setenv ("JACK_DEFAULT_SERVER", saved.c_str(), 1);
    else
        ::unsetenv ("JACK_DEFAULT_SERVER");
}

TEST_F (JackMidiInputTest, RegistersAMidiInputPortOthersCanFind)
{
    EXPECT_EQ (input->getPortName(), "quorlin-input:midi_in");
    EXPECT_DOUBLE_EQ (input->getSampleRate(), JackServer::sampleRate);

    jack_status_t status{};
    auto* client = jack_client_open ("quorlin-lister", JackNoStartServer, &status);
    ASSERT_NE (client, nullptr);
    // The list ends with a null pointer, so a null second entry proves there is exactly one port.
    // With no match the whole result is null, hence the fatal check before it is read. It must be
    // released with jack_free.
    const char** ports =
        jack_get_ports (client, "quorlin-input:", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    ASSERT_NE (ports, nullptr);
    EXPECT_STREQ (ports[0], "quorlin-input:midi_in");
    EXPECT_EQ (ports[1], nullptr);
    jack_free (ports);
    jack_client_close (client);
}

TEST_F (JackMidiInputTest, NotesReachOneBlockInOrderAtTheirOffsets)
{
    // Offsets within a cycle run from 0 to periodFrames - 1; this is the highest valid one.
    const auto last = (jack_nframes_t)JackServer::periodFrames - 1;
    rig->send ({{0, noteOn (60)},
                {17, {0xb0, 64, 127}},
                {17, noteOn (64)},
                {100, noteOff (60)},
                {last, noteOn (67, 1)}});
    rig->waitForReceived (5);
    rig->waitCycles (4);

    const auto events = rig->receivedEvents();
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (positionsOf (events), (std::vector<int>{0, 17, 17, 100, (int)last}));
    // The two 64s are different things, a controller number and a note, so the status bytes below
    // are needed to prove their order.
    EXPECT_EQ (secondBytesOf (events), (std::vector<int>{60, 64, 64, 60, 67}));
    EXPECT_EQ (events[1].bytes[0], 0xb0) << "same offset: sent order kept";
    EXPECT_EQ (events[2].bytes[0], 0x90);
    for (const auto& e : events)
        EXPECT_EQ (e.block, events[0].block) << "one cycle's events land in one block";
    EXPECT_EQ (input->takeDroppedCount(), 0);
}

TEST_F (JackMidiInputTest, CarriesEveryShortMessageAndNoSystemExclusive)
{
    // Six messages go in and four come out: the system exclusive at offset 1 and the two-byte
    // note-on at offset 6 are left out, while the remaining ones keep offsets 2 to 5.
    rig->send ({{1, {0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7}}, // system exclusive
                {2, {0xe3, 0x00, 0x40}},                   // pitch bend
                {3, {0xd0, 0x22}},                         // channel pressure
                {4, {0xc1, 0x05}},                         // program change
                {5, {0xf8}},                               // clock
                {6, {0x90, 61}}});                         // too short for a note-on
    rig->waitForReceived (4);
    rig->waitCycles (4);

    const auto events = rig->receivedEvents();
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].bytes[0], 0xe3);
    EXPECT_EQ (events[0].size, 3);
    EXPECT_EQ (events[1].bytes[0], 0xd0);
    EXPECT_EQ (events[1].size, 2);
    EXPECT_EQ (events[2].bytes[0], 0xc1);
    EXPECT_EQ (events[3].bytes[0], 0xf8);
    EXPECT_EQ (events[3].size, 1);
    EXPECT_EQ (positionsOf (events), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F (JackMidiInputTest, ABlockTakesAtMostItsShareAndTheRestFollowInOrder)
{
    maxEventsPerBlock.store (2);
    // With a share of 2, the five events spread over three consecutive blocks as 2, 2 and 1.
    rig->send ({{10, noteOn (60)},
                {20, noteOn (61)},
                {30, noteOn (62)},
                {40, noteOn (63)},
                {50, noteOn (64)}});
    rig->waitForReceived (5);

    const auto events = rig->receivedEvents();
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (secondBytesOf (events), (std::vector<int>{60, 61, 62, 63, 64}));
    EXPECT_EQ (events[0].position, 10);
    EXPECT_EQ (events[1].position, 20);
    EXPECT_EQ (events[2].block, events[0].block + 1);
    // Late ones are older than the block before theirs: they start the block.
    EXPECT_EQ (events[2].position, 0);
    EXPECT_EQ (events[4].block, events[0].block + 2);
}

TEST_F (JackMidiInputTest, AFullQueueDropsTheNewestAndCountsThem)
{
    consuming (false);
    constexpr int perCycle = 64; // a JACK MIDI buffer of one period holds not many more
    constexpr int cycles = 100;  // half again what the queue holds

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // The velocity carries the cycle, from 1 to 100, so the third byte later tells how old an
        // event is. Offsets run from 0 to 126 in steps of 2.
        std::vector<SentEvent> burst;
        for (int i = 0; i < perCycle; ++i)
            burst.push_back ({(jack_nframes_t)(i * 2), noteOn (i, 1 + cycle)});
        rig->send (burst);
    }
    // Gives the last burst time to reach the input while the queue is still full; pulling earlier
    // would make room for it.
    rig->waitCycles (4);
    maxEventsPerBlock.store (256);
    consuming (true);
    rig->waitForReceived (JackMidiInput::queueCapacity);
    rig->waitCycles (8);

    const auto events = rig->receivedEvents();
    const auto dropped = input->takeDroppedCount();
    EXPECT_EQ ((int)events.size(), JackMidiInput::queueCapacity) << "the full queue was kept";
    EXPECT_GT (dropped, 0);
    // A cycle JACK itself skipped under load never reached the input.
    EXPECT_LE ((int)events.size() + dropped, perCycle * cycles);
    int newestKept = 0;
    for (const auto& e : events)
    {
        // Equal values are allowed, since the 64 events of one cycle share a velocity.
        ASSERT_GE (e.bytes[2], newestKept) << "kept in the order they came";
        newestKept = e.bytes[2];
    }
    // The last cycle's velocity is 100, so a smaller maximum means that nothing of the last burst
    // was kept.
    EXPECT_LT (newestKept, cycles) << "the newest events are the ones dropped";
    EXPECT_EQ (input->takeDroppedCount(), 0) << "taking the count resets it";
}

TEST_F (JackMidiInputTest, EventsNobodyTookForASecondAreDropped)
{
    consuming (false);
    rig->send ({{5, noteOn (60)}, {6, noteOff (60)}});
    // Longer than the one second an event may wait, with a margin for slow scheduling.
    std::this_thread::sleep_for (std::chrono::milliseconds (1300));
    consuming (true);
    rig->send ({{7, noteOn (62)}});
    rig->waitForReceived (1);
    rig->waitCycles (4);

    const auto events = rig->receivedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].bytes[1], 62);
    // The fresh note keeps its own offset; it isn't moved to 0 as a late event would be.
    EXPECT_EQ (events[0].position, 7);
    EXPECT_EQ (input->takeDroppedCount(), 2);
}

TEST_F (JackMidiInputTest, AStoppedServerLeavesAnInputThatTakesNothingAndClosesCleanly)
{
    rig->closeClients();
    server.stop();

    // The input learns of the shutdown at some time after the stop, so the test polls for it, and
    // the deadline keeps a missing notice from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! input->wasShutDown() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (input->wasShutDown());

    // Taking events must remain possible after the shutdown and simply add nothing.
    juce::MidiBuffer block;
    input->addEventsTo (block, 256, 100);
    EXPECT_TRUE (block.isEmpty());
    EXPECT_FALSE (input->hasEventsBeforeCurrentCycle());
    // The rig goes first because its callback uses the input, which then closes with its server
    // already gone.
    rig.reset();
    input.reset();
}
