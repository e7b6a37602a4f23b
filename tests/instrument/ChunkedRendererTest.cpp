/*
 * Tests how a renderer prepared for 64 samples handles blocks of other sizes. With a recording
 * sampler, the list of render and event calls shows how a block was cut and where its MIDI went;
 * with a playing sampler, the sound of one long block is compared with the same stretch rendered
 * in small blocks. prepareToPlay has to come before render, as an unprepared renderer silences the
 * block.
 */
#include "instrument/ChunkedRenderer.h"

#include "tests/engine/render/RecordingSampler.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using render_test::Call;

constexpr double rate = 44100.0;
constexpr int prepared = 64;

juce::MidiMessage noteOn (int note)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8)100);
}

Call event (int note) { return render_test::eventCall (noteOn (note)); }

Call render (int start, int length) { return render_test::renderCall (start, length); }

// Positions are passed on unchecked, so a test can place notes before or behind the block.
juce::MidiBuffer notesAt (const std::vector<std::pair<int, int>>& positionsAndNotes)
{
    juce::MidiBuffer midi;
    for (auto [position, note] : positionsAndNotes)
        midi.addEvent (noteOn (note), position);
    return midi;
}

/** An offline sampler with one sine sound, prepared through the renderer, its set-up's stop
    served. */
struct PlayingSampler
{
    explicit PlayingSampler (const juce::File& sound)
    {
        renderer.prepareToPlay (rate, prepared, 2);
        renderer.setNonRealtime (true);
        sampler.setRealtime (false);
        sampler.updateMPEConfiguration();
        juce::AudioBuffer<float> first (2, prepared);
        // Rendered before the mapping is loaded, so the stop left by the set-up is not still
        // waiting when a test plays its first note.
        renderer.render (first, {});

        sampler2::SoundInfo info;
        info.sourceFile = sound;
        sampler2::SoundPoint point;
        point.soundInfo = info;
        point.pointMidiNote = 60;
        point.pointVelocity = 0.5f;
        point.soundID = 1;
        sampler2::LayerNoteGroup group;
        // immer vectors are immutable: push_back returns a new one, which has to be assigned back.
        group.soundPoints = group.soundPoints.push_back (point);
        sampler2::Layer layer ("layer", "#000000");
        layer.noteGroups = layer.noteGroups.push_back (group);
        sampler.loadMapping (sampler2::MappingLoadJob (
            "one",
            sampler2::MappingState (immer::flex_vector<sampler2::Layer>{}.push_back (layer), "one"),
            false, true));
    }

    // Declared before the renderer, which is built from it and destroyed first.
    sampler2::Sampler sampler{false};
    ChunkedRenderer renderer{sampler};
};
} // namespace

TEST (ChunkedRenderer, ABlockUpToThePreparedSizeIsRenderedWhole)
{
    render_test::RecordingSampler sampler;
    ChunkedRenderer renderer (sampler);
    renderer.prepareToPlay (rate, prepared, 2);
    juce::AudioBuffer<float> buffer (2, 40);
    renderer.render (buffer, notesAt ({{10, 60}}));
    // The note at 10 splits the 40 samples into 10 before it and 30 after.
    EXPECT_EQ (sampler.calls, (std::vector<Call>{render (0, 10), event (60), render (10, 30)}));
}

TEST (ChunkedRenderer, ALargerBlockIsRenderedInChunksWithItsMidiMovedToThem)
{
    render_test::RecordingSampler sampler;
    ChunkedRenderer renderer (sampler);
    renderer.prepareToPlay (rate, prepared, 2);
    juce::AudioBuffer<float> buffer (2, 2 * prepared + 20);
    // Before the block and at its end or later: not handled.
    renderer.render (buffer, notesAt ({{-3, 50},
                                       {10, 60},
                                       {prepared + 6, 61},
                                       {2 * prepared, 62},
                                       {2 * prepared + 12, 63},
                                       {2 * prepared + 20, 64}}));
    // 148 samples make chunks of 64, 64 and 20. Position 70 becomes 6 in the second chunk, 128
    // becomes 0 in the third and 140 becomes 12. A note at a chunk's start has no empty render
    // before it.
    const std::vector<Call> expected{
        render (0, 10), event (60), render (10, 54), render (0, 6), event (61),
        render (6, 58), event (62), render (0, 12),  event (63),    render (12, 8)};
    EXPECT_EQ (sampler.calls, expected);
}

TEST (ChunkedRenderer, ChunksSoundAsTheSameBlocksWouldOneByOne)
{
    testing_support::TempDir dir;
    testing_support::AudioFileSpec spec;
    spec.numFrames = 44100;
    spec.sample = testing_support::sine (440.0, rate);
    const auto sound = testing_support::writeAudioFile (dir / "a4.wav", spec);
    // Each pass gets its own sampler, since rendering moves playback on and both must start from
    // the same state.
    PlayingSampler chunked (sound), oneByOne (sound);

    // 209 samples make three chunks of 64 and one of 17, with the notes at 5, 20 and 3 within the
    // first three.
    constexpr int length = 3 * prepared + 17;
    const std::vector<std::pair<int, int>> notes{
        {5, 60}, {prepared + 20, 64}, {2 * prepared + 3, 67}};
    juce::AudioBuffer<float> whole (2, length);
    chunked.renderer.render (whole, notesAt (notes));
    ASSERT_FALSE (whole.hasBeenCleared());

    juce::AudioBuffer<float> expected (2, length);
    for (int start = 0; start < length; start += prepared)
    {
        const auto n = std::min (prepared, length - start);
        juce::MidiBuffer midi;
        // The range includes its start and leaves out its end, so a note on a boundary goes into
        // one block.
        for (auto [position, note] : notes)
            if (position >= start && position < start + n)
                midi.addEvent (noteOn (note), position - start);
        juce::AudioBuffer<float> part (2, n);
        oneByOne.renderer.render (part, midi);
        for (int channel = 0; channel < 2; ++channel)
            expected.copyFrom (channel, start, part, channel, 0, n);
    }

    // Two silent buffers would also match, so the reference must be audible.
    EXPECT_GT (expected.getMagnitude (0, 0, length), 0.01f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (whole.getSample (channel, i), expected.getSample (channel, i))
                << channel << " " << i;
}

TEST (ChunkedRenderer, ABlockBeforeAnyPreparationStaysSilent)
{
    render_test::RecordingSampler sampler;
    ChunkedRenderer renderer (sampler);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    // This leftover sample shows whether the block is cleared or merely left alone.
    buffer.setSample (0, 3, 1.0f);
    renderer.render (buffer, notesAt ({{0, 60}}));
    EXPECT_TRUE (sampler.calls.empty());
    EXPECT_EQ (buffer.getMagnitude (0, 32), 0.0f);
}
