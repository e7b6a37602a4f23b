/*
 * Tests offline rendering from three sides: when events reach the sampler, which mapping files are
 * refused and with what message, and what the rendered audio sounds like. The timing tests send
 * events through a RecordingSampler, which logs its calls in place of sound, and compare that log
 * with the expected samples. The mapping tests write good and bad files to a temporary folder and
 * load them with a real sampler. The sound tests render such files whole and measure peaks and the
 * strength of single frequencies over short stretches.
 */
#include "engine/render/OfflineRenderer.h"

#include "engine/common/EngineRandom.h"

#include "tests/engine/render/RecordingSampler.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace render_test;
using sampler2::OfflineRenderer;
using sampler2::OfflineRenderSettings;
using sampler2::RenderError;

namespace
{
// Makes one note of 0.25 s for each start time, at rising pitches from 50. The pitches differ so
// that notes which overlap, such as those at 1.0 and 1.00334 s, still pair each note-on with its
// own note-off.
juce::MidiMessageSequence notesAt (const std::vector<double>& seconds)
{
    juce::MidiMessageSequence events;
    auto note = 50;
    for (auto t : seconds)
    {
        events.addEvent (at (t, juce::MidiMessage::noteOn (1, note, (juce::uint8)90)));
        events.addEvent (at (t + 0.25, juce::MidiMessage::noteOff (1, note)));
        ++note;
    }
    events.updateMatchedPairs();
    return events;
}

struct Rendered
{
    std::vector<juce::int64> eventSamples; // where each event reached the sampler
    std::vector<bool> stopPending;
    std::vector<int> blockLengths;
};

Rendered renderThroughRecorder (const juce::MidiMessageSequence& events,
                                const OfflineRenderSettings& settings)
{
    RecordingSampler sampler;
    OfflineRenderer renderer (sampler, settings);
    Rendered result;
    renderer.render (events, [&] (const juce::AudioBuffer<float>& block)
                     { result.blockLengths.push_back (block.getNumSamples()); });

    // The log mixes render calls with events, and an event's position is the number of samples
    // rendered before it. The renderer first renders one warm-up block, so with blocks of 512 an
    // event at 0 s is logged at 512 and becomes 0 here.
    for (const auto& call : sampler.calls)
        if (! call.isRender)
            result.eventSamples.push_back (call.renderedBefore - settings.blockSize); // warm-up
    result.stopPending = sampler.stopPendingAtEvents;
    return result;
}

// Uses the renderer's own rounding, so the comparison tests where events are delivered and not how
// a time becomes a sample. Meta events are left out because they are not passed on to the sampler.
std::vector<juce::int64> expectedSamples (const juce::MidiMessageSequence& events, double rate)
{
    std::vector<juce::int64> samples;
    for (const auto* e : events)
        if (! e->message.isMetaEvent())
            samples.push_back (OfflineRenderer::sampleAt (e->message.getTimeStamp(), rate));
    return samples;
}
} // namespace

struct Timing
{
    double rate;
    int blockSize;
};

class RenderTiming : public ::testing::TestWithParam<Timing>
{
};

TEST_P (RenderTiming, EveryEventReachesTheSamplerOnItsSampleWithNoStopPending)
{
    OfflineRenderSettings settings;
    settings.sampleRate = GetParam().rate;
    settings.blockSize = GetParam().blockSize;
    settings.tailSeconds = 0.5;
    // Notes at 0 s too: the warm-up block must have served the new sampler's stop.
    const auto events = notesAt ({0.0, 0.0117, 0.5, 1.0, 1.00334, 2.75});

    const auto rendered = renderThroughRecorder (events, settings);
    EXPECT_EQ (rendered.eventSamples, expectedSamples (events, settings.sampleRate));
    // Compared with a list of the same length that is all false, so a failure shows which event
    // met a pending stop.
    EXPECT_EQ (rendered.stopPending, std::vector<bool> (rendered.stopPending.size(), false));
}

INSTANTIATE_TEST_SUITE_P (Blocks, RenderTiming,
                          ::testing::Values (Timing{44100.0, 512}, Timing{44100.0, 100},
                                             Timing{48000.0, 4096}, Timing{44100.0, 1}),
                          [] (const auto& info) {
                              // Gives names such as 44100_512. GoogleTest allows only letters,
                              // digits and underscores in them, so the rate is cast to int to lose
                              // its decimal point.
                              return std::to_string ((int)info.param.rate) + "_" +
                                     std::to_string (info.param.blockSize);
                          });

TEST (OfflineRender, RendersToTheLastEventThenTheTailInWholeBlocks)
{
    OfflineRenderSettings settings;
    settings.blockSize = 1000;
    settings.tailSeconds = 1.5;
    auto events = notesAt ({0.1});
    // Meta events are not MIDI to play, but the end of a track counts for the length.
    events.addEvent (at (2.0, juce::MidiMessage::endOfTrack()));

    const auto rendered = renderThroughRecorder (events, settings);
    // The end of the track at 2.0 s is 88200 samples and the tail of 1.5 s is 66150, together
    // 154350: 154 whole blocks of 1000 and a last one of 350.
    const auto length = 2 * 44100 + 66150;
    // An assertion, because the checks below index the list and call back(), which an empty list
    // does not allow.
    ASSERT_EQ (rendered.blockLengths.size(), (size_t)(length / 1000 + 1));
    for (size_t i = 0; i + 1 < rendered.blockLengths.size(); ++i)
        ASSERT_EQ (rendered.blockLengths[i], 1000);
    EXPECT_EQ (rendered.blockLengths.back(), length % 1000);
    // The note-on and the note-off arrive; the end of the track does not.
    EXPECT_EQ (rendered.eventSamples.size(), 2u);

    sampler2::Sampler sampler;
    // The length can be asked for without rendering and must agree with what a render delivers.
    EXPECT_EQ (OfflineRenderer (sampler, settings).getLengthInSamples (events), length);
}

TEST (OfflineRender, NoEventsRenderTheTailAlone)
{
    OfflineRenderSettings settings;
    settings.tailSeconds = 0.1;
    const auto rendered = renderThroughRecorder ({}, settings);
    // With no last event the length is the tail alone: 0.1 s at 44100 Hz is 4410 samples.
    EXPECT_EQ (std::accumulate (rendered.blockLengths.begin(), rendered.blockLengths.end(), 0),
               4410);
}

// The order of the members matters: the renderer is built on the sampler, so the sampler must come
// first, and the folder, declared before both, outlives them.
struct MappingFiles : ::testing::Test
{
    testing_support::TempDir dir;
    sampler2::Sampler sampler;
    OfflineRenderer renderer{sampler, {}};

    juce::File mappingWith (const juce::File& sound, const juce::String& name = "m.sm2")
    {
        return writeMapping (dir / name, mappingOf ({pointFor (sound, 1, 60)}));
    }

    // Returns the refusal's message, or "no error" when the load succeeds, which then fails the
    // caller's check of the text. Exceptions of other types pass through and fail the test.
    std::string errorLoading (const juce::File& mapping)
    {
        try
        {
            renderer.loadMappingFile (mapping);
        }
        catch (const RenderError& e)
        {
            return e.what();
        }
        return "no error";
    }
};

TEST_F (MappingFiles, AValidMappingIsPlayingWithEverySoundReadWhenItLoads)
{
    const auto mapping = mappingWith (writeSine (dir / "sounds/a.wav", 440.0));
    renderer.loadMappingFile (mapping);

    // The audio state is shared with the playing side, so the lock is held for as long as the
    // references into it are used.
    const juce::ScopedLock lock (sampler.getNoteStateLock());
    const auto& state = sampler.mappingManager.audioState;
    ASSERT_EQ (state.layers.size(), 1u);
    const auto& point = state.layers[0].noteGroups[0].soundPoints[0];
    ASSERT_NE (point.soundData, nullptr);
    // Checked straight after the load with no waiting: an offline render must not begin before its
    // sounds are in memory.
    EXPECT_TRUE (point.soundData->isLoaded());
    EXPECT_EQ (point.soundInfo->sourceFile, dir / "sounds/a.wav");
    ASSERT_TRUE (sampler.getCurrentFileBackedJob().has_value());
    EXPECT_EQ (sampler.getCurrentFileBackedJob()->mapping.file, mapping);
}

TEST_F (MappingFiles, UnusableMappingsAreRefusedNamingTheFileAndWhy)
{
    const auto sound = writeSine (dir / "a.wav", 440.0);
    (dir / "folder.sm2").createDirectory();
    (dir / "empty.sm2").create();
    (dir / "broken.sm2").replaceWithText ("{\"layers\": [");
    (dir / "array.sm2").replaceWithText ("[]");
    (dir / "nolayers.sm2").replaceWithText ("{\"name\": \"x\"}");
    (dir / "text.wav").replaceWithText ("not audio at all");
    // Wider frames than JUCE's readers' buffers: they would read nothing, for ever.
    testing_support::writeHandMadeAudioFile (dir / "wide.wav", false, 3000, 44100.0, 100);
    testing_support::writeHandMadeAudioFile (dir / "wide.aiff", true, 4000, 44100.0, 100);
    auto tooShort = pointFor (sound, 1, 60);
    auto info = *tooShort.soundInfo;
    // Moves all three end marks to 441000 samples, so they agree with one another and what is
    // wrong is that they lie beyond the sound file's end.
    info.sourceEndSample = info.playbackEndSample = info.loopEndSample = 10 * 44100;
    tooShort.soundInfo = info;
    writeMapping (dir / "short.sm2", mappingOf ({tooShort}));

    struct Case
    {
        juce::File mapping;
        // The file that the message must begin with. It is the sound when the sound cannot be
        // used, but the mapping when the sound is missing, as with gone.wav.
        juce::File named;
        std::string reason;
    };
    // The calls of mappingWith write their files while this list is built. Each passes its own
    // name, since with the default one they would overwrite each other.
    const std::vector<Case> cases{
        {dir / "missing.sm2", dir / "missing.sm2", "no such file"},
        {dir / "folder.sm2", dir / "folder.sm2", "is a folder"},
        {dir / "empty.sm2", dir / "empty.sm2", "empty"},
        {dir / "broken.sm2", dir / "broken.sm2", "not valid JSON"},
        {dir / "array.sm2", dir / "array.sm2", "not a mapping: This type is not an object"},
        {dir / "nolayers.sm2", dir / "nolayers.sm2", "not a mapping"},
        {mappingWith (dir / "gone.wav", "gone.sm2"), dir / "gone.sm2",
         "no such sound file: gone.wav"},
        {mappingWith (dir / "text.wav", "text.sm2"), dir / "text.wav", "cannot be read as audio"},
        {mappingWith (dir / "wide.wav", "wide.sm2"), dir / "wide.wav", "cannot be read as audio"},
        {mappingWith (dir / "wide.aiff", "wideaiff.sm2"), dir / "wide.aiff",
         "cannot be read as audio"},
        {dir / "short.sm2", sound, "past the end of the file"},
    };
    // All cases go through the same renderer, so one refusal must not change how the next file is
    // judged.
    for (const auto& c : cases)
    {
        const auto message = errorLoading (c.mapping);
        SCOPED_TRACE (c.mapping.getFileName());
        EXPECT_TRUE (message.starts_with (c.named.getFullPathName().toStdString() + ": "))
            << message;
        EXPECT_NE (message.find (c.reason), std::string::npos) << message;
        // The message has to stay on one line, even where the reason comes from a parser.
        EXPECT_EQ (message.find ('\n'), std::string::npos) << message;
    }
}

namespace
{
/** The left channel of a whole render of a mapping file. */
std::vector<float> renderLeft (const juce::File& mapping, const juce::MidiMessageSequence& events,
                               const OfflineRenderSettings& settings)
{
    // Every call makes a new sampler and renderer, so two renders can influence each other only
    // through state shared by the whole process, such as the random source.
    sampler2::Sampler sampler;
    OfflineRenderer renderer (sampler, settings);
    renderer.loadMappingFile (mapping);
    std::vector<float> left;
    renderer.render (events,
                     [&] (const juce::AudioBuffer<float>& block)
                     {
                         const auto* data = block.getReadPointer (0);
                         // Copies the samples out while the callback runs and joins the blocks
                         // into one stretch, so a position in seconds times the rate is an index.
                         left.insert (left.end(), data, data + block.getNumSamples());
                     });
    return left;
}

// Takes the largest absolute sample from the start up to, but not including, the end. The index is
// not checked, so the stretch must lie within the audio, and rate must be the rate it was rendered
// at.
float peakOf (const std::vector<float>& audio, double fromSeconds, double toSeconds)
{
    float peak = 0.0f;
    for (auto i = (size_t)(fromSeconds * rate); i < (size_t)(toSeconds * rate); ++i)
        peak = std::max (peak, std::abs (audio[i]));
    return peak;
}

/** The strength of one frequency over a stretch. */
double strengthAt (const std::vector<float>& audio, double hz, double fromSeconds, double seconds)
{
    // The third argument is a length, not an end: 0.1 and 0.3 measure from 0.1 s to 0.4 s, and
    // that stretch must lie within the audio.
    return render_test::strengthAt (audio.data() + (size_t)(fromSeconds * rate),
                                    (size_t)(seconds * rate), hz, rate);
}

// Plays one key on one channel, so the spans must not overlap: a note-off could not be told apart
// from that of another span.
juce::MidiMessageSequence notesOf (int note, const std::vector<std::pair<double, double>>& spans)
{
    juce::MidiMessageSequence events;
    for (const auto& [on, off] : spans)
    {
        events.addEvent (at (on, juce::MidiMessage::noteOn (1, note, (juce::uint8)100)));
        events.addEvent (at (off, juce::MidiMessage::noteOff (1, note)));
    }
    events.updateMatchedPairs();
    return events;
}
} // namespace

TEST (RenderedSound, NotesSoundTheirSampleFromTheirStartUntilTheirRelease)
{
    testing_support::TempDir dir;
    const auto mapping = writeMapping (
        dir / "a.sm2", mappingOf ({pointFor (writeSine (dir / "a440.wav", 440.0, 2.0), 1, 69)}));
    OfflineRenderSettings settings;
    settings.tailSeconds = 0.5;
    // The first note at 0 s: nothing of it may be lost to the new sampler's stop.
    const auto left = renderLeft (mapping, notesOf (69, {{0.0, 0.5}, {1.0, 1.25}}), settings);
    // The last note-off at 1.25 s plus the tail of 0.5 s gives 1.75 s.
    ASSERT_EQ (left.size(), (size_t)(1.75 * rate));

    EXPECT_GT (peakOf (left, 0.0, 0.01), 0.01f);
    EXPECT_GT (peakOf (left, 0.1, 0.5), 0.2f);
    // 466.2 Hz is a semitone above 440 Hz. Comparing the two catches a sample played at the wrong
    // pitch, which a peak alone would not show.
    EXPECT_GT (strengthAt (left, 440.0, 0.1, 0.3), 10.0 * strengthAt (left, 466.2, 0.1, 0.3));
    // Starts 0.25 s after the note-off at 0.5 s, to leave the release time to die away. The last
    // check leaves the same gap after the second note.
    EXPECT_LT (peakOf (left, 0.75, 1.0), 1e-4f); // released
    EXPECT_GT (peakOf (left, 1.0, 1.02), 0.01f); // the second note starts on its sample
    EXPECT_LT (peakOf (left, 1.5, 1.75), 1e-4f);
}

TEST (RenderedSound, RandomNoteGroupsRepeatWithTheSeedAndChangeWithIt)
{
    testing_support::TempDir dir;
    // Two groups at one key, told apart by pitch; the second group's point lies far from the
    // played velocity, so the group drawn is the group heard.
    auto near = pointFor (writeSine (dir / "a.wav", 440.0), 1, 69);
    // The notes are played at 100 of 127, about 0.79, right beside this point and far from the
    // other group's 0.1.
    near.pointVelocity = 0.8f;
    auto far = pointFor (writeSine (dir / "e.wav", 660.0), 2, 69);
    far.pointVelocity = 0.1f;
    auto layer = mappingOf ({near}).layers[0];
    LayerNoteGroup second;
    // An immer vector does not change in place: push_back returns a new one, which is lost unless
    // it is assigned back.
    second.soundPoints = second.soundPoints.push_back (far);
    layer.noteGroups = layer.noteGroups.push_back (second);
    layer.groupMode = 1;
    const auto mapping = writeMapping (
        dir / "random.sm2", MappingState (immer::flex_vector<Layer>{}.push_back (layer), "r"));

    std::vector<std::pair<double, double>> spans;
    // Each note lasts 0.2 s and the next starts 0.05 s later, so the notes can be measured one by
    // one.
    for (int i = 0; i < 16; ++i)
        spans.emplace_back (i * 0.25, i * 0.25 + 0.2);
    const auto events = notesOf (69, spans);

    OfflineRenderSettings settings;
    settings.tailSeconds = 0.1;
    settings.seed = 5;
    const auto first = renderLeft (mapping, events, settings);
    // Moves the shared random source on between the renders, so equal audio shows that a render
    // starts again from its seed.
    sampler2::EngineRandom::forNoteGroups().nextInt (10); // whatever drew before
    // Compares every sample exactly, with no tolerance.
    EXPECT_EQ (renderLeft (mapping, events, settings), first);

    int high = 0;
    // Measures from 0.02 s to 0.17 s of each note, past its onset and before its note-off at 0.2
    // s, and counts the notes where the 660 Hz group is the stronger.
    for (const auto& span : spans)
        high += strengthAt (first, 660.0, span.first + 0.02, 0.15) >
                        strengthAt (first, 440.0, span.first + 0.02, 0.15)
                    ? 1
                    : 0;
    // Both groups must be heard. If one were always chosen, the repeat above would pass without
    // testing the draw at all. The seed is fixed, so this cannot fail by chance from run to run.
    EXPECT_GT (high, 0);
    EXPECT_LT (high, 16);

    settings.seed = 6;
    // A single note that draws the other group is enough to make the two renders differ.
    EXPECT_NE (renderLeft (mapping, events, settings), first);
}
