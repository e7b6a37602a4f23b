// The sampler played end to end, offline: notes, layers, release and ambience sounds, the pedal
// layers, voice stealing and a mapping switch, told apart by the frequencies they sound at.
#include "tests/engine/sampler/SamplerRig.h"

#include "engine/common/EngineRandom.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sampler_test;

namespace
{
constexpr double releaseHz = 1500.0;
constexpr double ambienceHz = 200.0;

/** A three-layer mapping: key sounds at 60, 62, 66 and 67 (each its own frequency), a release
    sound at 60 and an ambience. */
struct ChordMapping
{
    explicit ChordMapping (SamplerRig& rig)
    {
        const auto keys =
            SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0), rig.sound (62, 500.0),
                                                    rig.sound (66, 700.0), rig.sound (67, 900.0)}});
        const auto release =
            SamplerRig::layer (LayerType::noteOff, {{rig.sound (60, releaseHz, 1.0)}}, 0.3f);
        const auto ambience =
            SamplerRig::layer (LayerType::noteOn1, {{rig.sound (60, ambienceHz, 8.0)}});
        rig.load (SamplerRig::mapping ({keys, release, ambience}));
    }
};
} // namespace

TEST (SamplerPlaying, AChordPlaysTheChosenSoundsThenReleaseAndAmbienceFollow)
{
    SamplerRig rig;
    ChordMapping mapping (rig);
    for (const int note : {60, 64, 67})
    {
        rig.at (0.1, on (note));
        rig.at (0.6, off (note));
    }

    // Per block: whether a voice sounds and whether the ambience is still held.
    int lastActiveBlock = -1, ambienceReleasedAt = -1;
    auto& ambience = *rig.sampler.ambiencePlayers[2];
    while (rig.getRecording().size() < (size_t)samplesOf (5.0))
    {
        const auto start = rig.renderBlock();
        if (! rig.sampler.activeVoices.empty())
            lastActiveBlock = start;
        if (ambienceReleasedAt < 0 && start > samplesOf (0.2) &&
            ambience.getNote().keyState == juce::MPENote::off)
            ambienceReleasedAt = start;
    }

    // E4 takes the sound above it (66) over the closer one below (62).
    EXPECT_GT (rig.amplitudeAt (playedAt (700.0, 66, 64), 0.2, 0.5), 0.05);
    EXPECT_LT (rig.amplitudeAt (playedAt (500.0, 62, 64), 0.2, 0.5), 0.02);
    EXPECT_GT (rig.amplitudeAt (300.0, 0.2, 0.5), 0.05);
    EXPECT_GT (rig.amplitudeAt (900.0, 0.2, 0.5), 0.05);

    // The release sound of C4 starts at key-up.
    EXPECT_LT (rig.amplitudeAt (releaseHz, 0.2, 0.58), 0.002);
    EXPECT_GT (rig.amplitudeAt (releaseHz, 0.61, 0.7), 0.05);

    // The ambience starts with the first note and sounds through the silence that follows.
    EXPECT_LT (rig.amplitudeAt (ambienceHz, 0.0, 0.09), 0.002);
    EXPECT_GT (rig.amplitudeAt (ambienceHz, 0.2, 0.5), 0.05);
    EXPECT_GT (rig.amplitudeAt (ambienceHz, 2.0, 3.0), 0.05);

    // It is released once 3 s have passed with no voice, after the release sound ended.
    ASSERT_GT (lastActiveBlock, samplesOf (0.7));
    ASSERT_GT (ambienceReleasedAt, 0);
    const auto silence = ambienceReleasedAt - (lastActiveBlock + rig.getBlockSize());
    EXPECT_NEAR (silence, 132300, rig.getBlockSize());
    EXPECT_LT (rig.peak (ambienceReleasedAt / rate + 0.2, 5.0), 0.001);
}

TEST (SamplerPlaying, TheAmbienceWaitsForItsSoundAndRestartsWithTheNextNote)
{
    SamplerRig rig;
    ChordMapping mapping (rig);
    rig.sampler.ambienceHoldTime = 0.0f;
    rig.at (0.1, on (60));
    rig.at (0.2, off (60));
    rig.at (1.5, on (62));
    rig.renderUntil (1.4);
    // Hold time 0: released in the first silent sub-block after the release sound.
    EXPECT_LT (rig.peak (1.2, 1.4), 0.001);
    rig.renderUntil (1.8);
    EXPECT_GT (rig.amplitudeAt (ambienceHz, 1.55, 1.8), 0.05);
}

TEST (SamplerPlaying, ReleaseSoundsAreNotAttackedAgainWhenThePedalComesUp)
{
    SamplerRig rig;
    auto release = SamplerRig::layer (LayerType::noteOff, {{rig.sound (60, releaseHz, 2.0)}}, 1.5f);
    release.ignoreSustain = true;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0)}}), release}));

    rig.at (0.05, on (60));
    rig.at (0.1, pedal (true));
    rig.at (0.3, off (60)); // the release sound answers the key-up although the pedal holds it
    rig.at (0.8, pedal (false));
    rig.renderUntil (1.2);

    EXPECT_GT (rig.amplitudeAt (releaseHz, 0.32, 0.4), 0.05);
    // Still dying away after the pedal: a new attack would bring it back up.
    EXPECT_LT (rig.amplitudeAt (releaseHz, 0.85, 1.0), rig.amplitudeAt (releaseHz, 0.6, 0.75));
}

//==============================================================================
namespace
{
/** A key layer, a pedal-down layer of three sounds and a pedal-up layer of two. */
struct PedalMapping
{
    explicit PedalMapping (SamplerRig& rig)
    {
        const auto keys = SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0)}});
        const auto down = SamplerRig::layer (
            LayerType::sustainOn,
            {{rig.sound (60, 400.0, 0.3), rig.sound (60, 500.0, 0.3), rig.sound (60, 600.0, 0.3)}});
        const auto up = SamplerRig::layer (
            LayerType::sustainOff, {{rig.sound (60, 700.0, 0.3), rig.sound (60, 800.0, 0.3)}});
        rig.load (SamplerRig::mapping ({keys, down, up}));
    }
};

/** Which of the candidate frequencies sounds loudest in the window. */
double loudest (const SamplerRig& rig, std::initializer_list<double> candidates, double from)
{
    double best = 0.0, bestAmplitude = 0.0;
    for (const auto f : candidates)
        if (const auto a = rig.amplitudeAt (f, from, from + 0.15); a > bestAmplitude)
        {
            best = f;
            bestAmplitude = a;
        }
    return bestAmplitude > 0.02 ? best : 0.0;
}
} // namespace

TEST (SamplerPlaying, PedalLayersSoundInTurn)
{
    SamplerRig rig;
    PedalMapping mapping (rig);
    for (int i = 0; i < 4; ++i)
    {
        rig.at (0.1 + i, pedal (true));
        rig.at (0.6 + i, pedal (false));
    }
    rig.at (0.3, pedal (true)); // repeats the pedal's state: nothing
    rig.renderUntil (4.5);

    const std::vector<double> downs{500.0, 600.0, 400.0, 500.0}, ups{800.0, 700.0, 800.0, 700.0};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (loudest (rig, {400.0, 500.0, 600.0, 700.0, 800.0}, 0.12 + i), downs[(size_t)i])
            << i;
        EXPECT_EQ (loudest (rig, {400.0, 500.0, 600.0, 700.0, 800.0}, 0.62 + i), ups[(size_t)i])
            << i;
    }
    // The repeated pedal-down started nothing of its own.
    EXPECT_LT (rig.amplitudeAt (600.0, 0.32, 0.45), 0.01);
}

TEST (SamplerPlaying, APedalUpCutsThePedalDownSoundShort)
{
    SamplerRig rig;
    PedalMapping mapping (rig);
    rig.at (0.1, pedal (true));
    rig.at (0.2, pedal (false));
    rig.renderUntil (0.4);
    EXPECT_GT (rig.amplitudeAt (500.0, 0.12, 0.19), 0.05);
    EXPECT_LT (rig.amplitudeAt (500.0, 0.25, 0.3), 0.002); // a 40 ms fade
    EXPECT_GT (rig.amplitudeAt (800.0, 0.25, 0.3), 0.05);
}

TEST (SamplerPlaying, NotesHeldByThePedalEndWhenItComesUp)
{
    SamplerRig rig;
    PedalMapping mapping (rig);
    rig.at (0.05, pedal (true));
    rig.at (0.1, on (60));
    rig.at (0.2, off (60));
    rig.at (1.0, pedal (false));
    rig.renderUntil (0.9);
    EXPECT_GT (rig.amplitudeAt (300.0, 0.7, 0.9), 0.05);
    rig.renderUntil (1.3);
    EXPECT_LT (rig.amplitudeAt (300.0, 1.15, 1.3), 0.002);
}

TEST (SamplerPlaying, APedalUpSentDuringAPendingStopIsHonoured)
{
    SamplerRig rig;
    PedalMapping mapping (rig);
    rig.at (0.05, pedal (true));
    rig.at (0.1, on (60));
    rig.at (0.2, off (60));
    rig.renderUntil (0.5);
    rig.sampler.requestStopOfAllVoices();
    rig.at (0.52, pedal (false));
    rig.at (1.0, on (60));
    rig.at (1.1, off (60));
    rig.renderUntil (1.5);

    EXPECT_FALSE (rig.sampler.pedalDown);
    // The pedal-up played no sound during the stop, and the next note is not held.
    EXPECT_LT (rig.amplitudeAt (800.0, 0.53, 0.7), 0.002);
    EXPECT_GT (rig.amplitudeAt (300.0, 1.02, 1.09), 0.05);
    EXPECT_LT (rig.amplitudeAt (300.0, 1.25, 1.5), 0.002);
}

//==============================================================================
TEST (SamplerPlaying, The129thNoteStealsTheOldestVoiceWithAFade)
{
    SamplerRig rig;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}})}));
    // 64 notes on channel 1 and 65 on channel 2, a few samples apart.
    for (int i = 0; i < 129; ++i)
        rig.at (0.05 + i * 0.0005, on (30 + i % 64 + (i == 128 ? 1 : 0), i < 64 ? 1 : 2));
    rig.renderUntil (0.11);

    auto& sampler = rig.sampler;
    EXPECT_EQ (sampler.activeVoices.size(), 128u);
    auto& stolen = *sampler.voices[0];
    EXPECT_EQ (stolen.note.initialNote, 31);
    EXPECT_EQ (stolen.note.midiChannel, 2);
    EXPECT_EQ (stolen.noteOnIndex.load(), 129);
    // The first note's player fades out while the new one plays beside it.
    ASSERT_EQ (stolen.playingPlayers.size(), 2u);
    EXPECT_TRUE (stolen.players[0]->fadeOut);
    rig.renderUntil (0.16);
    EXPECT_EQ (stolen.playingPlayers.size(), 1u);
    EXPECT_FALSE (stolen.players[0]->isActive());
    EXPECT_TRUE (stolen.players[1]->isActive());
}

TEST (SamplerPlaying, AMappingSwitchRetunesASoundingNote)
{
    SamplerRig rig;
    const auto sound = rig.sound (60, 300.0, 3.0);
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{sound}})}));
    rig.at (0.05, on (60));
    rig.at (0.05, on (64));
    rig.renderUntil (0.5);

    // The same sound now stands at 62: both notes sound two semitones lower.
    auto moved = sound;
    moved.pointMidiNote = 62;
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{moved}})}, "moved"));
    rig.renderUntil (1.0);

    EXPECT_GT (rig.amplitudeAt (300.0, 0.1, 0.5), 0.05);
    EXPECT_GT (rig.amplitudeAt (playedAt (300.0, 60, 64), 0.1, 0.5), 0.05);
    EXPECT_LT (rig.amplitudeAt (300.0, 0.6, 1.0), 0.005);
    EXPECT_GT (rig.amplitudeAt (playedAt (300.0, 62, 60), 0.6, 1.0), 0.05);
    EXPECT_GT (rig.amplitudeAt (playedAt (300.0, 62, 64), 0.6, 1.0), 0.05);
}

TEST (SamplerPlaying, MpeOffTakesOnlyTheChosenChannel)
{
    SamplerRig rig;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}})}));
    rig.sampler.midiChannel = 5;
    rig.sampler.updateMPEConfiguration();
    rig.at (0.05, on (60, 3));
    rig.at (0.5, on (64, 5));
    rig.renderUntil (0.9);
    EXPECT_LT (rig.peak (0.0, 0.45), 0.001);
    EXPECT_GT (rig.amplitudeAt (playedAt (300.0, 60, 64), 0.55, 0.9), 0.05);
}

TEST (SamplerPlaying, MpeOnBendsMemberChannelsByTheirOwnRange)
{
    SamplerRig rig;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}})}));
    rig.sampler.mpeEnabled = true;
    rig.sampler.perNotePitchBendRange = 24;
    rig.sampler.updateMPEConfiguration();
    rig.at (0.05, on (60, 2));
    rig.at (0.05, on (60, 9));
    // A quarter of the way up on channel 2: six semitones of the per-note range.
    rig.at (0.5, juce::MidiMessage::pitchWheel (2, 8192 + 2048));
    rig.renderUntil (1.0);
    EXPECT_GT (rig.amplitudeAt (300.0, 0.1, 0.45), 0.1);
    EXPECT_GT (rig.amplitudeAt (playedAt (300.0, 60, 66), 0.6, 1.0), 0.05);
    EXPECT_GT (rig.amplitudeAt (300.0, 0.6, 1.0), 0.05);
}

TEST (SamplerPlaying, ThePageSeesNoVoicesAsTheProductConfiguresIt)
{
    SamplerRig rig;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}})}));
    rig.at (0.05, on (60));
    rig.renderUntil (0.3);
    EXPECT_EQ (choc::json::toString (rig.sampler.voiceStateManager.generateVoiceValue()),
               R"({"maxVoices": 0, "voices": []})");
}

TEST (SamplerPlaying, TheSameInputRendersTheSameOutputWithRandomGroups)
{
    const auto render = []
    {
        EngineRandom::seedThisThread (42);
        SamplerRig rig;
        auto keys = SamplerRig::layer (
            LayerType::noteOn,
            {{rig.sound (60, 300.0)}, {rig.sound (60, 450.0)}, {rig.sound (60, 650.0)}});
        keys.groupMode = 1;
        rig.load (SamplerRig::mapping ({keys}));
        for (int i = 0; i < 12; ++i)
        {
            rig.at (0.05 + i * 0.1, on (60));
            rig.at (0.1 + i * 0.1, off (60));
        }
        rig.renderUntil (1.4);
        return rig.getRecording();
    };
    const auto first = render();
    EXPECT_EQ (render(), first);

    // The groups did vary: a later group wins an equal score, so 450 Hz and 650 Hz sound.
    int heard450 = 0, heard650 = 0;
    for (int i = 0; i < 12; ++i)
    {
        const auto from = samplesOf (0.06 + i * 0.1), to = samplesOf (0.095 + i * 0.1);
        std::complex<double> a, b;
        for (int n = from; n < to; ++n)
        {
            const auto phase = -2.0 * juce::MathConstants<double>::pi * n / rate;
            a += (double)first[(size_t)n] * std::polar (1.0, phase * 450.0);
            b += (double)first[(size_t)n] * std::polar (1.0, phase * 650.0);
        }
        (std::abs (a) > std::abs (b) ? heard450 : heard650)++;
    }
    EXPECT_GT (heard450, 0);
    EXPECT_GT (heard650, 0);
}

TEST (SamplerPlaying, OfflineALowerVoiceCountReleasesTheVoicesAboveIt)
{
    SamplerRig rig;
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}}, 0.05f)}));
    for (int i = 0; i < 12; ++i)
        rig.at (0.05, on (50 + i));
    rig.renderUntil (0.3);
    ASSERT_EQ (rig.sampler.activeVoices.size(), 12u);

    rig.sampler.setMaxVoices (8);
    rig.renderUntil (0.5);
    // Voices 8 to 11 had no note-off to come; voices 0 to 7 still sound.
    EXPECT_EQ (rig.sampler.activeVoices.size(), 8u);
    for (size_t i = 8; i < 12; ++i)
        EXPECT_TRUE (rig.sampler.voices[i]->isFree()) << i;
}

TEST (SamplerPlaying, AmbienceAndPedalLayersPastTheEighthAreSkipped)
{
    SamplerRig rig;
    std::vector<Layer> layers{SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0)}})};
    for (int i = 1; i < 8; ++i)
        layers.push_back (SamplerRig::layer (LayerType::none, {{rig.sound (60, 350.0)}}));
    layers.push_back (SamplerRig::layer (LayerType::noteOn1, {{rig.sound (60, 500.0, 3.0)}}));
    layers.push_back (SamplerRig::layer (LayerType::sustainOn, {{rig.sound (60, 700.0)}}));
    rig.load (SamplerRig::mapping (layers));
    rig.at (0.05, on (60));
    rig.at (0.1, pedal (true));
    rig.renderUntil (0.5);
    EXPECT_GT (rig.amplitudeAt (300.0, 0.1, 0.5), 0.05);
    EXPECT_LT (rig.amplitudeAt (500.0, 0.1, 0.5), 0.002);
    EXPECT_LT (rig.amplitudeAt (700.0, 0.1, 0.5), 0.002);
    EXPECT_LT (rig.amplitudeAt (350.0, 0.1, 0.5), 0.002);
}

TEST (SamplerPlaying, AnAmbienceStillLoadingStartsWhenItsLoadEndsWhileAVoiceSounds)
{
    SamplerRig rig;
    ChordMapping mapping (rig);
    auto& data =
        *rig.sampler.mappingManager.audioState.layers[2].noteGroups[0].soundPoints[0].soundData;
    data.loaded = false;
    rig.at (0.05, on (60));
    rig.at (0.5, off (60));
    rig.at (2.0, on (62));
    rig.renderUntil (0.2);
    EXPECT_LT (rig.amplitudeAt (ambienceHz, 0.06, 0.2), 0.002);

    // The loader's thread reports the load, under the note-state lock, while the note sounds.
    data.loaded = true;
    std::thread loader ([&] { rig.sampler.mappingManager.soundDataLoaded (data); });
    loader.join();
    rig.renderUntil (0.45);
    EXPECT_GT (rig.amplitudeAt (ambienceHz, 0.25, 0.45), 0.05);

    // After every voice has ended a finished load starts nothing until the next note.
    rig.sampler.ambienceHoldTime = 0.0f;
    rig.renderUntil (1.6);
    std::thread again ([&] { rig.sampler.mappingManager.soundDataLoaded (data); });
    again.join();
    rig.renderUntil (1.9);
    EXPECT_LT (rig.peak (1.7, 1.9), 0.001);
    rig.renderUntil (2.3);
    EXPECT_GT (rig.amplitudeAt (ambienceHz, 2.05, 2.3), 0.05);
}

TEST (SamplerPlaying, InRealTimeALowerVoiceCountFadesEveryVoiceFirst)
{
    SamplerRig rig (true);
    rig.load (SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}})}));
    for (int i = 0; i < 12; ++i)
        rig.at (0.05, on (50 + i));
    rig.renderUntil (0.2);
    ASSERT_EQ (rig.sampler.activeVoices.size(), 12u);

    rig.sampler.setMaxVoices (8);
    rig.at (0.21, on (70)); // during the fade: dropped
    rig.renderUntil (0.22);
    for (const auto* voice : rig.sampler.activeVoices)
        for (const auto* player : voice->playingPlayers)
            EXPECT_TRUE (player->fadeOut);

    rig.renderUntil (0.4);
    EXPECT_TRUE (rig.sampler.activeVoices.empty());
    EXPECT_EQ (rig.sampler.maxVoices.load(), 8);
    for (int i = 0; i < 10; ++i)
        rig.at (0.45, on (40 + i));
    rig.renderUntil (0.6);
    EXPECT_EQ (rig.sampler.activeVoices.size(), 8u);
    for (size_t i = 8; i < rig.sampler.voices.size(); ++i)
        EXPECT_TRUE (rig.sampler.voices[i]->isFree()) << i;
}

namespace
{
/** The largest change from one sample to the next between two times. */
double largestStep (const std::vector<float>& recording, double from, double to)
{
    double largest = 0.0;
    for (auto i = (size_t)samplesOf (from) + 1; i < (size_t)samplesOf (to); ++i)
        largest = std::max (largest, (double)std::abs (recording[i] - recording[i - 1]));
    return largest;
}
} // namespace

TEST (SamplerPlaying, AfterAMappingLoadThatStopsVoicesAllNotesOffStillFades)
{
    // Hosts send all-notes-off whenever the transport stops: only the load's own stop cuts.
    SamplerRig rig (true);
    rig.sampler.preloadSize = 1 << 20; // every sound in memory: nothing waits for the worker
    const auto keys = SamplerRig::layer (LayerType::noteOn, {{rig.sound (60, 300.0, 3.0)}});
    rig.sampler.loadMapping (MappingLoadJob ("first", SamplerRig::mapping ({keys}), true, true));
    rig.renderUntil (0.1);
    EXPECT_FALSE (rig.sampler.stopVoicesImmediately.load()) << "the load's stop took it";

    rig.at (0.15, on (60));
    rig.at (0.3, juce::MidiMessage::allNotesOff (1));
    rig.renderUntil (0.28);
    ASSERT_FALSE (rig.sampler.activeVoices.empty());
    rig.renderUntil (0.31);
    EXPECT_FALSE (rig.sampler.activeVoices.empty()) << "cut at once instead of fading";
    rig.renderUntil (0.5);
    EXPECT_TRUE (rig.sampler.activeVoices.empty());

    const auto& recording = rig.getRecording();
    const auto ownStep = largestStep (recording, 0.2, 0.29);
    ASSERT_GT (ownStep, 0.01);
    EXPECT_LE (largestStep (recording, 0.29, 0.5), 1.05 * ownStep);
}
