/*
 * Checks how MIDI files become one sequence of events timed in seconds: tempo changes apply to the
 * notes of all tracks, tracks merge in time order, and unusable files are refused with a message.
 * Small files are built in a temporary folder, read back and compared with times worked out by
 * hand. One test also sends the events through the offline renderer into a recording sampler, to
 * see at which sample each note arrives.
 */
#include "tools/MidiFileEvents.h"

#include "engine/render/OfflineRenderer.h"
#include "tests/engine/render/RecordingSampler.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace render_test;
using quorlin::MidiFileEvents;
using sampler2::OfflineRenderer;
using sampler2::RenderError;

namespace
{
juce::MidiMessage tempo (double bpm)
{
    // The event holds microseconds per quarter note: 120 bpm gives 60,000,000 / 120 = 500,000.
    return juce::MidiMessage::tempoMetaEvent ((int)(60e6 / bpm));
}

std::vector<double> noteOnSeconds (const juce::MidiMessageSequence& events)
{
    std::vector<double> seconds;
    for (const auto* e : events)
        if (e->message.isNoteOn())
            seconds.push_back (e->message.getTimeStamp());
    return seconds;
}

/** A format 1 file at 480 ticks per quarter: 120 bpm, 60 bpm from the third beat, and
    notes on every beat from 0 to 4, the last ending a beat later (4 s). */
juce::File writeTempoChangeFile (const juce::File& file)
{
    const auto conductor = track ({at (0, tempo (120.0)), at (960, tempo (60.0))});
    const auto notes = track ({at (0, noteOn (60)), at (480, noteOn (61)), at (960, noteOn (62)),
                               at (1440, noteOn (63)), at (1920, noteOn (64)),
                               at (2400, juce::MidiMessage::noteOff (1, 64))});
    return writeMidi (file, {conductor, notes});
}

// The note-on times of the file above: beats 0 to 2 come half a second apart at 120 bpm, then
// beats 3 and 4 follow a full second apart at 60 bpm.
const std::vector<double> tempoChangeSeconds{0.0, 0.5, 1.0, 2.0, 3.0};
} // namespace

struct MidiFiles : ::testing::Test
{
    testing_support::TempDir dir;

    // Turns the outcome into text a test can compare. A file that is read without complaint gives
    // "no error", which fails the checks on the message; exceptions of other types pass through
    // and fail the test.
    std::string errorReading (const juce::File& file)
    {
        try
        {
            MidiFileEvents::read (file);
        }
        catch (const RenderError& e)
        {
            return e.what();
        }
        return "no error";
    }
};

TEST_F (MidiFiles, AFormatOneTempoMapTimesTheNotesOfEveryTrack)
{
    const auto events = MidiFileEvents::read (writeTempoChangeFile (dir / "tempo.mid"));
    const auto seconds = noteOnSeconds (events);
    // Stops the test on a wrong count, as the loop below indexes both lists by the same number.
    ASSERT_EQ (seconds.size(), tempoChangeSeconds.size());
    for (size_t i = 0; i < seconds.size(); ++i)
        EXPECT_NEAR (seconds[i], tempoChangeSeconds[i], 1e-9) << "note " << i;
}

TEST_F (MidiFiles, AFormatZeroFileTakesTheTempoChangesAmongItsNotes)
{
    const auto only = track ({at (0, tempo (100.0)), at (0, noteOn (60)), at (960, tempo (200.0)),
                              at (960, noteOn (62)), at (1920, noteOn (64))});
    const auto events = MidiFileEvents::read (writeMidi (dir / "zero.mid", {only}, 480, 0));
    const auto seconds = noteOnSeconds (events);
    ASSERT_EQ (seconds.size(), 3u);
    EXPECT_NEAR (seconds[1], 1.2, 1e-9); // two beats at 100 bpm
    EXPECT_NEAR (seconds[2], 1.8, 1e-9); // then two at 200
}

TEST_F (MidiFiles, TracksMergeInTimeOrderEarlierTracksFirstAtEqualTimes)
{
    const auto first = track ({at (0, tempo (120.0)), at (480, noteOn (70))});
    const auto second = track ({at (240, noteOn (50)), at (480, noteOn (51))});
    const auto third = track ({at (480, noteOn (40)), at (960, noteOn (41))});
    const auto events =
        MidiFileEvents::read (writeMidi (dir / "three.mid", {first, second, third}));

    std::vector<int> notes;
    for (const auto* e : events)
        if (e->message.isNoteOn())
            notes.push_back (e->message.getNoteNumber());
    // Notes 70, 51 and 40 all lie at tick 480 and come out in the order of their tracks; 50 at
    // tick 240 goes before them and 41 at tick 960 after.
    EXPECT_EQ (notes, (std::vector<int>{50, 70, 51, 40, 41}));
}

TEST_F (MidiFiles, RenderedEventsLandOnTheSampleOfTheirTime)
{
    const auto events = MidiFileEvents::read (writeTempoChangeFile (dir / "tempo.mid"));
    for (const auto rate : {44100.0, 48000.0})
    {
        sampler2::OfflineRenderSettings settings;
        settings.sampleRate = rate;
        // At 44100 Hz the note at 0.5 s falls on sample 22050, in the middle of a 300-sample
        // block; at 48000 Hz it falls on 24000, a block's start. Both cases must be exact.
        settings.blockSize = 300;
        settings.tailSeconds = 0.0;
        RecordingSampler sampler;
        OfflineRenderer renderer (sampler, settings);
        renderer.render (events, [] (const auto&) {});

        std::vector<juce::int64> noteOnSamples;
        for (const auto& call : sampler.calls)
            if (! call.isRender && call.message.isNoteOn())
                noteOnSamples.push_back (call.renderedBefore - settings.blockSize); // warm-up
        std::vector<juce::int64> expected;
        for (auto t : tempoChangeSeconds)
            expected.push_back ((juce::int64) (t * rate));
        // For 44100 Hz the expected samples are 0, 22050, 44100, 88200 and 132300.
        EXPECT_EQ (noteOnSamples, expected) << rate;
        // With no tail the length ends at the last event, the note-off at 4 s.
        EXPECT_EQ (renderer.getLengthInSamples (events), (juce::int64) (4.0 * rate));
    }
}

TEST_F (MidiFiles, UnreadableFilesAreRefusedNamingTheFileAndWhy)
{
    (dir / "folder.mid").createDirectory();
    (dir / "text.mid").replaceWithText ("this is not MIDI");
    juce::MemoryBlock whole;
    // A valid file is the starting point, so that the copy below, five bytes short, differs from a
    // readable one only in its cut end.
    writeTempoChangeFile (dir / "whole.mid").loadFileAsData (whole);
    (dir / "cut.mid").replaceWithData (whole.getData(), whole.getSize() - 5);
    writeMidi (dir / "two.mid", {track ({at (0, noteOn (60))})}, 480, 2);
    const unsigned char noDivision[] = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                        0,   'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0};
    (dir / "nodivision.mid").replaceWithData (noDivision, sizeof (noDivision));

    const std::vector<std::pair<juce::String, std::string>> cases{
        {"missing.mid", "no such file"},
        {"folder.mid", "is a folder"},
        {"text.mid", "not a standard MIDI file"},
        {"cut.mid", "not a standard MIDI file"},
        {"two.mid", "format 2"},
        {"nodivision.mid", "0 ticks per quarter note"},
    };
    for (const auto& [name, reason] : cases)
    {
        const auto message = errorReading (dir / name);
        // The full path comes first in the message, so a user can tell which file was refused.
        EXPECT_TRUE (message.starts_with ((dir / name).getFullPathName().toStdString() + ": "))
            << message;
        EXPECT_NE (message.find (reason), std::string::npos) << message;
    }
}
