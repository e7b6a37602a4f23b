// JACK calls the input's process callback on its real-time thread, and the standalone's audio
// thread takes the events into its block: neither side may allocate. The copy is counted where
// it runs in JACK, on the sender's thread with the very buffer an input reads (into an input
// of its own, so each ring keeps its one producer), and the taking on the consumer's thread.
#include "platform/jackmidi/JackMidiInput.h"
#include "tests/support/JackMidiRig.h"
#include "tests/support/JackServer.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>

using jackmidi::JackMidiInput;
using testing_support::JackMidiRig;
using testing_support::JackServer;
using SentEvent = testing_support::SentMidiEvent;
using testing_support::ScopedAllocationCounter;

namespace
{
struct CountedCalls
{
    std::atomic<long> allocations{0};
    std::atomic<long> frees{0};
    std::atomic<int> calls{0};

    void count (const std::function<void()>& work)
    {
        ScopedAllocationCounter counter;
        work();
        const auto counts = counter.counts();
        allocations += counts.allocations;
        frees += counts.frees;
        ++calls;
    }
};

std::vector<SentEvent> burst (int cycle)
{
    std::vector<SentEvent> events;
    for (int i = 0; i < 64; ++i)
        events.push_back ({(jack_nframes_t)(i * 3),
                           {(jack_midi_data_t)(i % 2 == 0 ? 0x90 : 0x80),
                            (jack_midi_data_t)(40 + i % 40), (jack_midi_data_t)(1 + cycle % 100)}});
    events.push_back ({200, {0xf0, 0x01, 0x02, 0xf7}}); // skipped, not copied
    events.push_back ({201, {0xe0, 0x10, 0x40}});
    return events;
}
} // namespace

TEST (JackMidiInputOnJackThreads, CopyingAndTakingEventsAllocateNothing)
{
    JackServer server;
    auto input = JackMidiInput::open ("quorlin-input", "midi_in");
    auto copied = JackMidiInput::open ("quorlin-copied", "midi_in");
    ASSERT_NE (input, nullptr);
    ASSERT_NE (copied, nullptr);
    CountedCalls copies;
    CountedCalls takes;
    auto rig = std::make_unique<JackMidiRig> (
        input->getPortName(), [&] (juce::MidiBuffer& block, int numFrames)
        { takes.count ([&] { input->addEventsTo (block, numFrames, 256); }); });

    // The sender writes its cycle, then hands that same buffer to the input's cycle work
    // as the input's own process callback does with its port's buffer.
    rig->aroundSend = [&] (const std::function<void()>& write)
    {
        write();
        auto* buffer = rig->senderBuffer();
        copies.count ([&] { copied->receive (buffer, rig->sendCycleStart); });
    };

    for (int cycle = 0; cycle < 50; ++cycle)
        rig->send (burst (cycle));
    rig->waitCycles (8);
    rig->closeClients();

    EXPECT_EQ (copies.calls.load(), 50);
    EXPECT_GT (takes.calls.load(), 50);
    EXPECT_EQ (copies.allocations.load(), 0);
    EXPECT_EQ (copies.frees.load(), 0);
    EXPECT_EQ (takes.allocations.load(), 0);
    EXPECT_EQ (takes.frees.load(), 0);
    EXPECT_GT (rig->receivedEvents().size(), 40u * 65u)
        << "the events went through (a loaded machine may skip a cycle)";

    juce::MidiBuffer copiedEvents;
    copiedEvents.ensureSize (1 << 16);
    copied->addEventsTo (copiedEvents, JackServer::periodFrames, 1 << 13);
    EXPECT_EQ (copiedEvents.getNumEvents(), 50 * 65) << "every short message copied, no sysex";
}
