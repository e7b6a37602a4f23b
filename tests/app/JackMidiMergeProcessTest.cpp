// The standalone's processor takes the JACK MIDI input's events into its block on the audio
// thread, merged with the host's MIDI in a buffer reserved beforehand: counted on the JACK
// thread that plays the audio thread, neither merging nor passing the block allocates.
#include "tests/app/JackMidiProbe.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

TEST (StandaloneJackMidiOnTheAudioThread, MergingAllocatesNothing)
{
    std::atomic<long> allocations{0};
    std::atomic<long> frees{0};
    app_test::AppMidiRig app (
        [&] (const std::function<void()>& block)
        {
            testing_support::ScopedAllocationCounter counter;
            block();
            allocations += counter.counts().allocations;
            frees += counter.counts().frees;
        });

    for (int cycle = 0; cycle < 40; ++cycle)
    {
        std::vector<testing_support::SentMidiEvent> events;
        for (int i = 0; i < 30; ++i)
            events.push_back ({(jack_nframes_t)(i * 8), {0x90, (jack_midi_data_t)(40 + i), 100}});
        app.rig->send (events);
    }
    app.rig->waitCycles (8);
    app.rig->closeClients();

    EXPECT_GE (app.mergedBlocks.load(), 20)
        << "a loaded machine may fold two cycles into one block";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
}
