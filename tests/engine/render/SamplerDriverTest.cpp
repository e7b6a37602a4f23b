/*
 * Puts a SamplerDriver in front of a RecordingSampler and checks what reaches the sampler: renders
 * and events in order, the lock around them, and the settings passed on. Before each test the
 * fixture prepares the driver for 44100 Hz, two channels and blocks of 512. Most block tests then
 * fill a MIDI buffer, process one block and read the recorded calls.
 */
#include "engine/render/SamplerDriver.h"

#include "tests/engine/render/RecordingSampler.h"
#include "tests/engine/render/RenderTestFiles.h"

#include <gtest/gtest.h>

using namespace render_test;
using sampler2::SamplerDriver;

namespace
{
constexpr int blockSize = 512;

Call event (int note) { return eventCall (noteOn (note)); }

Call render (int start, int length) { return renderCall (start, length); }

struct DriverFixture : ::testing::Test
{
    RecordingSampler sampler;
    // Declared after the sampler it refers to, so it is built later and destroyed earlier.
    SamplerDriver driver{sampler};
    juce::AudioBuffer<float> output{2, blockSize};

    void SetUp() override { driver.prepareToPlay (44100.0, blockSize, 2); }
};
} // namespace

TEST_F (DriverFixture, RendersBetweenEventsInStretchesOfAtLeast32SamplesButTheFirst)
{
    juce::MidiBuffer midi;
    // Note numbers are 40 plus the index here, so a lost or swapped event shows up in the
    // comparison.
    const std::vector<int> positions{0, 10, 40, 100, 500, 511, 512};
    for (size_t i = 0; i < positions.size(); ++i)
        midi.addEvent (noteOn (40 + (int)i), positions[i]);

    driver.processBlock (output, midi);

    // 40 is closer than 32 to 10 and 511 to 500: both are taken early, never late; 512 lies
    // past the block.
    const std::vector<Call> expected{
        event (40), render (0, 10),    event (41), event (42), render (10, 90),
        event (43), render (100, 400), event (44), event (45), render (500, 12)};
    // The expected renders add up to the block: 10 + 90 + 400 + 12 = 512.
    EXPECT_EQ (sampler.calls, expected);
}

TEST_F (DriverFixture, HoldsTheNoteStateLockForEveryRenderAndEvent)
{
    juce::MidiBuffer midi;
    for (auto position : {0, 100, 300})
        midi.addEvent (noteOn (60), position);
    sampler.checkLock = true;

    driver.processBlock (output, midi);
    // Three events and the renders 0 to 100, 100 to 300 and 300 to 512. Without this count, a
    // driver that made no calls would pass the lock check.
    EXPECT_EQ (sampler.calls.size(), 6u);
    EXPECT_EQ (sampler.callsWithoutLock, 0);
}

TEST_F (DriverFixture, ClearsTheOutputAndRendersAShorterBlockWhole)
{
    output.setSize (2, 100, false, false, true);
    // Filled with ones so that anything the driver leaves uncleared is heard as a magnitude of 1.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (output.getWritePointer (channel), 1.0f, 100);

    driver.processBlock (output, {});

    EXPECT_EQ (output.getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (sampler.calls, std::vector<Call>{render (0, 100)});
}

TEST_F (DriverFixture, PreparesTheSamplerItsBuffersAndEveryPlayerForTheRateAndBlock)
{
    driver.prepareToPlay (48000.0, 256, 2);
    EXPECT_EQ (sampler.getSampleRate(), 48000.0);

    for (const auto* buffer : {&sampler.workBuffer, &sampler.mixBuffer})
    {
        // 256 * 32 + 2 = 8194 samples.
        EXPECT_EQ (buffer->getNumSamples(), 256 * 32 + 2);
        EXPECT_EQ (buffer->getMagnitude (0, buffer->getNumSamples()), 0.0f);
    }
    EXPECT_EQ (sampler.workBuffer.getNumChannels(), sampler2::limits::maxSourceChannels);
    EXPECT_EQ (sampler.mixBuffer.getNumChannels(), 2);

    int unprepared = 0;
    sampler.forEachPlayer ([&] (sampler2::SoundPointPlayer& player)
                           { unprepared += player.getBlockSize() == 256 ? 0 : 1; });
    EXPECT_EQ (unprepared, 0);
}

TEST_F (DriverFixture, SetsTheStreamingModeAtEveryBlock)
{
    driver.setNonRealtime (true);
    driver.processBlock (output, {});
    EXPECT_FALSE (sampler.realtime);

    driver.setNonRealtime (false);
    driver.processBlock (output, {});
    EXPECT_TRUE (sampler.realtime);
}

TEST_F (DriverFixture, TheMidiSetUpFollowsTheSamplersSettings)
{
    sampler.midiChannel = 3;
    driver.updateMPEConfiguration();
    EXPECT_TRUE (sampler.isLegacyModeEnabled());
    // The range's end is exclusive, so this is channel 3 alone.
    EXPECT_EQ (sampler.getLegacyModeChannelRange(), juce::Range<int> (3, 4));

    sampler.mpeEnabled = true;
    driver.updateMPEConfiguration();
    EXPECT_FALSE (sampler.isLegacyModeEnabled());
}
