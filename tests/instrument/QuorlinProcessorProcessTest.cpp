// The instrument's audio thread allocates nothing once warmed up: notes, the pedal, pitch
// bends and controllers reach the sampler and the on-screen keyboard's queue, a burst larger
// than that queue is dropped and counted, a block longer than the prepared size is rendered
// in chunks, and the output stage follows parameter changes.
#include "tests/instrument/InstrumentRig.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/sampler/SamplerRig.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace instrument_test;
using testing_support::AllocationCounts;

namespace
{
constexpr int blockSize = 256;

struct Block
{
    int numSamples = blockSize;
    int numChannels = 2;
    juce::MidiBuffer midi;
};

/** A pass of the audio thread's blocks, each with its MIDI made beforehand. */
std::vector<Block> makePass()
{
    std::vector<Block> pass (240);
    for (size_t b = 0; b < pass.size(); ++b)
    {
        auto& midi = pass[b].midi;
        const auto note = 40 + (int)(b / 8) % 40;
        if (b % 8 == 0)
            midi.addEvent (sampler_test::on (note), 10);
        if (b % 8 == 5)
            midi.addEvent (sampler_test::off (note), 100);
        if (b % 40 == 2)
            midi.addEvent (sampler_test::pedal (true), 0);
        if (b % 40 == 30)
            midi.addEvent (sampler_test::pedal (false), 3);
        if (b % 16 == 7)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 6000 + (int)b * 10), 50);
    }

    // More messages in one block than the keyboard's queue holds.
    auto& burst = pass[100].midi;
    for (int i = 0; i < 3 * KeyboardStateAttachment::queueCapacity; ++i)
        burst.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i % blockSize);

    pass[150].numSamples = 4 * blockSize + 37; // longer than prepared: in chunks
    pass[150].midi.addEvent (sampler_test::on (70), 3 * blockSize + 5);
    pass[151].midi.addEvent (sampler_test::off (70), 0);
    pass[160].numSamples = 0;
    pass[170].numChannels = 1;
    pass[200].midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    return pass;
}
} // namespace

TEST (InstrumentOnTheAudioThread, AllocatesNothingPerBlockOnceWarmedUp)
{
    InstrumentRig rig (true, blockSize);
    std::vector<sampler2::SoundPoint> points;
    for (int note = 36; note <= 84; note += 12)
        points.push_back (
            render_test::pointFor (rig.sine (juce::String (note), 100.0 + note, 2.0), note, note));
    rig.loadMapping (testing_support::writeMapping (rig.home.getHome().getChildFile ("m.sm2"),
                                                    render_test::mappingOf (points)));

    auto pass = makePass();
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const auto& block : pass)
        buffers.emplace_back (block.numChannels, std::max (1, block.numSamples));
    for (size_t b = 0; b < pass.size(); ++b)
        buffers[b].setSize (pass[b].numChannels, pass[b].numSamples, false, false, true);

    const auto runPass = [&]
    {
        for (size_t b = 0; b < pass.size(); ++b)
            rig.processor->processBlock (buffers[b], pass[b].midi);
    };

    // Parameters glide within the counted pass.
    auto* gain = rig.processor->getParameter ("outputGain");
    auto* width = rig.processor->getParameter ("outputWidth");
    AllocationCounts counted;
    testing_support::countAllocationsOnNewThread (
        [&]
        {
            runPass(); // warm-up: the first use of everything on this thread
            gain->setValue (gain->convertTo0to1 (-6.0f));
            width->setValue (width->convertTo0to1 (0.5f));
            testing_support::ScopedAllocationCounter counter;
            runPass();
            counted = counter.counts();
        });

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (rig.processor->getKeyboardStateAttachment().getNumDroppedMessages(), 0u);
    float loudest = 0.0f;
    for (const auto& buffer : buffers)
        if (buffer.getNumSamples() > 0)
            loudest = std::max (loudest, buffer.getMagnitude (0, buffer.getNumSamples()));
    EXPECT_GT (loudest, 0.01f);
}
