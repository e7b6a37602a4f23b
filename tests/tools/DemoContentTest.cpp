/*
 * Checks the generated demo: each tone has the pitch of its key, fades and starts and ends near
 * zero; the written sounds, mapping and MIDI phrase go through the readers and the render command;
 * and writing twice gives equal bytes. The tests work in temporary folders, so no demo files are
 * left behind.
 */
#include "tools/DemoContent.h"

#include "engine/render/OfflineRenderer.h"
#include "tools/MidiFileEvents.h"
#include "tools/RenderCommand.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using quorlin::DemoContent;
using render_test::readerFor;

namespace
{
/** The strength of one frequency in the first numSamples of the tone. */
double strengthAt (const juce::AudioBuffer<float>& audio, double hz, int numSamples)
{
    return render_test::strengthAt (audio.getReadPointer (0), (size_t)numSamples, hz,
                                    DemoContent::sampleRate);
}
} // namespace

TEST (DemoContent, EveryToneSoundsItsKeyAndDiesAway)
{
    for (const auto key : DemoContent::getSampledKeys())
    {
        SCOPED_TRACE (key);
        const auto tone = DemoContent::makeTone (key);
        // Equal temperament with key 69 at 440 Hz; key 60 gives about 261.63 Hz.
        const auto hz = 440.0 * std::pow (2.0, (key - 69) / 12.0);
        const auto window = (int)(0.5 * DemoContent::sampleRate);
        // A factor of 1.06 is about one semitone, so the key's own frequency must stand out
        // clearly from both of its neighbours.
        EXPECT_GT (strengthAt (tone, hz, window), 4.0 * strengthAt (tone, hz * 1.06, window));
        EXPECT_GT (strengthAt (tone, hz, window), 4.0 * strengthAt (tone, hz / 1.06, window));

        const auto length = tone.getNumSamples();
        // The level of the last half second is compared with that of the first.
        EXPECT_LT (tone.getRMSLevel (0, length - window, window),
                   0.25f * tone.getRMSLevel (0, 0, window));
        EXPECT_LE (tone.getMagnitude (0, length), 0.31f);
        // A first or last sample far from zero would be heard as a click.
        EXPECT_NEAR (tone.getSample (0, 0), 0.0f, 1e-4f);
        EXPECT_NEAR (tone.getSample (0, length - 1), 0.0f, 1e-4f);
    }
}

TEST (DemoContent, WritesSoundsAMappingAndAPhraseTheRendererTakes)
{
    testing_support::TempDir dir;
    const auto files = DemoContent::write (dir / "demo");

    for (const auto key : DemoContent::getSampledKeys())
    {
        const auto reader = readerFor (dir / ("demo/samples/key-" + juce::String (key) + ".wav"));
        ASSERT_NE (reader, nullptr) << key;
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->numChannels, 1u);
    }

    sampler2::Sampler sampler;
    sampler2::OfflineRenderer renderer (sampler, {});
    // Loading throws when the mapping or its sounds cannot be used, so this also checks that the
    // sound paths written in the mapping resolve.
    ASSERT_NO_THROW (renderer.loadMappingFile (files.mapping));

    const auto events = quorlin::MidiFileEvents::read (files.midi);
    int notes = 0, pedals = 0;
    for (const auto* e : events)
    {
        notes += e->message.isNoteOn() ? 1 : 0;
        pedals += e->message.isSustainPedalOn() ? 1 : 0;
    }
    EXPECT_GT (notes, 10);
    EXPECT_GT (pedals, 0);
    // Twelve beats, eight at 100 bpm and four at 84: a short phrase.
    EXPECT_NEAR (events.getEndTime(), 8 * 0.6 + 4 * 60.0 / 84, 0.01);

    std::ostringstream out, err;
    const auto wav = dir / "demo/demo.wav";
    // The whole command is run on the demo files too, with its error text shown if the exit code
    // is not 0.
    EXPECT_EQ (quorlin::RenderCommand::run ({files.mapping.getFullPathName(),
                                             files.midi.getFullPathName(), wav.getFullPathName()},
                                            out, err),
               0)
        << err.str();
    EXPECT_TRUE (wav.existsAsFile());
}

TEST (DemoContent, WritingAgainGivesTheSameFiles)
{
    testing_support::TempDir dir;
    const auto first = DemoContent::write (dir / "a");
    const auto second = DemoContent::write (dir / "b");
    DemoContent::write (dir / "b"); // over the earlier files

    for (const auto& name : {"demo.mid", "samples/key-60.wav"})
    {
        juce::MemoryBlock a, b;
        (dir / "a").getChildFile (name).loadFileAsData (a);
        (dir / "b").getChildFile (name).loadFileAsData (b);
        // Two files that failed to load would give two empty blocks, which compare equal.
        EXPECT_GT (a.getSize(), 0u);
        EXPECT_TRUE (a == b) << name;
    }
    // The paths must differ, or the comparison above would set a folder against itself.
    EXPECT_NE (first.mapping, second.mapping);
}
