/*
 * Checks how a note turns into pitch, level and lifetime in NoteSoundPlayer. Sources hold a
 * constant 1.0, so a rendered sample shows gain times envelope directly, and time passes only as
 * blocks are rendered. The fixture builds a sound point, then start hands it to the player with
 * its layer and mapping state before noteOn; noteOff follows where the release matters. The
 * retrigger tests take players from the sampler's voices instead, because a new note has to find
 * the earlier ones there.
 */
#include "PlayerTestSupport.h"

#include "engine/players/NoteSoundPlayer.h"
#include "engine/players/Voice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace players_test;

namespace
{
// The noteID is midiNote + 1, so note 0 still gets a nonzero ID. Velocity is scaled to 14 bits and
// rounded: 0.1 gives 1638, 1.0 gives 16383.
RetunedMPENote noteAt (int midiNote, float velocity = 1.0f)
{
    RetunedMPENote note;
    note.noteID = (juce::uint16) (midiNote + 1);
    note.midiChannel = 1;
    note.initialNote = midiNote;
    note.noteOnVelocity = juce::MPEValue::from14BitInt ((int)std::lround (velocity * 16383.0f));
    note.keyState = juce::MPENote::keyDown;
    return note;
}

RetunedMPENote releasedAt (int midiNote)
{
    auto note = noteAt (midiNote);
    note.keyState = juce::MPENote::off;
    return note;
}

Layer layerOf (LayerType type, const std::string& name = "layer")
{
    Layer layer (name, "#000000");
    layer.type = type;
    return layer;
}

struct NotePlayers : ::testing::Test, PlayerFixture
{
    SoundPoint dcPoint (int midiNote = 60, double sourceRate = outputRate)
    {
        // The name takes nextSoundID before makePoint advances it, so points made in one test do
        // not write over each other's file.
        auto point = makePoint (
            "dc" + std::to_string (nextSoundID), 200000, [] (int, int) { return 1.0f; },
            sourceRate);
        point.pointMidiNote = midiNote;
        return point;
    }

    /** Prepares and starts player for note as the engine does (glide start = the note). */
    void start (NoteSoundPlayer& player, const SoundPoint& point, const Layer& layer,
                RetunedMPENote note)
    {
        player.setSoundPoint (point, layer, state, note, (float)note.initialNote + note.retune);
        player.noteOn (note);
    }

    /** A player of note 60 on a note-on layer with the given envelope. */
    std::unique_ptr<NoteSoundPlayer> startWithEnvelope (ADSRParams adsr)
    {
        auto layer = layerOf (LayerType::noteOn);
        layer.adsr = adsr;
        auto player = makePlayer<NoteSoundPlayer>();
        start (*player, dcPoint(), layer, noteAt (60));
        return player;
    }

    /** Renders seconds of audio in blocks of 441 samples. */
    void renderSeconds (SoundPointPlayer& player, double seconds)
    {
        // 441 samples at 44100 Hz are 10 ms, so 0.05 s is five blocks. The loop also ends once the
        // player lets its sound go; output then still holds the last block that was rendered.
        for (int i = 0; i < (int)std::lround (seconds * 100.0) && player.isActive(); ++i)
            render (player, 441);
    }

    MappingState state;
};

struct PitchCase
{
    const char* name;
    int soundNote, playedNote;
    double sourceRate;
    LayerType type;
    float expectedSemitones; // before the sample-rate factor
};

std::ostream& operator<< (std::ostream& out, const PitchCase& c) { return out << c.name; }

struct NotePitch : ::testing::WithParamInterface<PitchCase>, NotePlayers
{
};

// The distance from the sound's note is held to 36 semitones either way, then scaled by source
// rate over output rate. Note 88 on a sound at 48 is 40 up but plays 36 up: 2^3 x 48000 / 44100,
// about 8.71.
TEST_P (NotePitch, FollowsTheNoteWithin36SemitonesOfTheSound)
{
    const auto& c = GetParam();
    auto player = makePlayer<NoteSoundPlayer>();
    start (*player, dcPoint (c.soundNote, c.sourceRate), layerOf (c.type), noteAt (c.playedNote));
    render (*player);
    const auto expected = std::pow (2.0, c.expectedSemitones / 12.0) * c.sourceRate / outputRate;
    EXPECT_NEAR (player->getCachedPlaybackRatio(), expected, expected * 1e-5);
    // The start frame stays 10 frames inside the preload, then moves on by 2.
    EXPECT_NEAR (player->getReadPosition() - 12.0, expected * blockSize,
                 expected * blockSize * 1e-5);
}

// In the last case the note is 12 semitones above the sound, yet for a noteOn1 layer only the
// sample-rate factor of about 1.088 remains.
INSTANTIATE_TEST_SUITE_P (
    Cases, NotePitch,
    ::testing::Values (
        PitchCase{"samePitch", 60, 60, 44100.0, LayerType::noteOn, 0.0f},
        PitchCase{"octaveUp", 60, 72, 44100.0, LayerType::noteOn, 12.0f},
        PitchCase{"fortyUpPlaysThirtySixUp", 48, 88, 48000.0, LayerType::noteOn, 36.0f},
        PitchCase{"fortyDownPlaysThirtySixDown", 88, 48, 44100.0, LayerType::noteOn, -36.0f},
        PitchCase{"noteZeroAtItsOwnPitch", 12, 0, 44100.0, LayerType::noteOn, -12.0f},
        PitchCase{"ambienceIsNotRepitched", 60, 72, 48000.0, LayerType::noteOn1, 0.0f}),
    [] (const auto& info) { return std::string (info.param.name); });

// Note 0 is a real pitch and must not be taken for a missing one. The negative glide start means
// no glide; start() would pass the note itself. Twelve semitones below the sound gives 2^-1 = 0.5.
TEST_F (NotePlayers, NoteZeroPlaysAtItsOwnPitchWithoutAGlideStart)
{
    auto player = makePlayer<NoteSoundPlayer>();
    const auto note = noteAt (0);
    player->setSoundPoint (dcPoint (12), layerOf (LayerType::noteOn), state, note, -1.0f);
    player->noteOn (note);
    render (*player);
    EXPECT_FLOAT_EQ (player->currentPitch, 0.0f);
    EXPECT_NEAR (player->getCachedPlaybackRatio(), 0.5f, 1e-6f);
}

struct GainCase
{
    const char* name;
    float velocity;
    bool useNoteOnVelocity;
    float layerGainDB, mappingGainDB;
    double expected;
};

std::ostream& operator<< (std::ostream& out, const GainCase& c) { return out << c.name; }

struct VelocityGain : ::testing::WithParamInterface<GainCase>, NotePlayers
{
};

// The gain is ready once noteOn returns, so nothing is rendered here. Mapping and layer gains
// multiply the velocity's level.
TEST_P (VelocityGain, ScalesTheLevelByVelocityLayerAndMapping)
{
    const auto& c = GetParam();
    auto layer = layerOf (LayerType::noteOn);
    layer.useNoteOnVelocity = c.useNoteOnVelocity;
    layer.layerGainDB = c.layerGainDB;
    state.gainDB = c.mappingGainDB;
    auto player = makePlayer<NoteSoundPlayer>();
    start (*player, dcPoint(), layer, noteAt (60, c.velocity));
    EXPECT_NEAR (player->getCachedPlaybackGain(), c.expected, 1e-4);
}

// The curve values fit (0.88 x velocity)^1.7 + 0.12: full velocity gives 0.8047 + 0.12 = 0.9247.
// At 0.1 that would be about 0.136, but so low a velocity is used unchanged. Gains of -6.0206 and
// +6.0206 dB are factors of 0.5 and 2, which cancel out.
INSTANTIATE_TEST_SUITE_P (
    Cases, VelocityGain,
    ::testing::Values (GainCase{"lowVelocityAsItIs", 0.1f, true, 0.0f, 0.0f, 0.1},
                       GainCase{"fullVelocityOnTheCurve", 1.0f, true, 0.0f, 0.0f, 0.9247},
                       GainCase{"halfVelocityOnTheCurve", 0.5f, true, 0.0f, 0.0f,
                                std::pow (0.44, 1.7) + 0.12},
                       GainCase{"velocityIgnored", 0.1f, false, 0.0f, 0.0f, 0.9247},
                       GainCase{"layerAndMappingGains", 0.1f, true, -6.0206f, 6.0206f, 0.1},
                       GainCase{"layerGainAlone", 0.1f, true, -6.0206f, 0.0f, 0.05}),
    [] (const auto& info) { return std::string (info.param.name); });

// levels[i] is the envelope after (i + 1) x 10 ms: index 4 is 50 ms, index 10 is 110 ms, index 27
// is 280 ms. Attack and decay together take 250 ms.
TEST_F (NotePlayers, TheEnvelopeFollowsTheLayersSettings)
{
    auto player = startWithEnvelope ({0.05f, 0.2f, 0.5f, 0.1f});

    render (*player, 441);
    EXPECT_EQ (output.getSample (0, 0), 0.0f);                    // starts from silence
    std::vector<float> levels{player->getCurrentEnvelopeValue()}; // every 10 ms
    for (int i = 1; i < 40; ++i)
    {
        render (*player, 441);
        levels.push_back (player->getCurrentEnvelopeValue());
    }
    for (int i = 1; i < 5; ++i)
        EXPECT_GT (levels[(size_t)i], levels[(size_t)i - 1]) << "rising at " << i * 10 << " ms";
    EXPECT_NEAR (*std::max_element (levels.begin(), levels.end()), 1.0f, 0.01f);
    EXPECT_NEAR (levels[4], 1.0f, 0.05f);  // the attack ends at 50 ms
    EXPECT_GT (levels[10], 0.55f);         // still decaying at 110 ms
    EXPECT_NEAR (levels[27], 0.5f, 1e-6f); // sustaining after 250 ms
    EXPECT_NEAR (levels[39], 0.5f, 1e-6f);
    // Every sample of a sustaining block holds the level, not only its last.
    const auto* sustained = output.getReadPointer (0);
    // Without this check a silent block would pass the comparison below, since its samples are
    // equal too.
    EXPECT_GT (sustained[0], 0.0f);
    for (int j = 1; j < 441; ++j)
        ASSERT_EQ (sustained[j], sustained[0]) << "sample " << j;

    player->noteOff (releasedAt (60));
    EXPECT_EQ (player->envelope.state, EnvelopeState::release);
    renderSeconds (*player, 0.05);
    // Halfway through the 100 ms release a straight fall from 0.5 would be at 0.25, so the bound
    // asks for a faster fall at first.
    EXPECT_LT (player->getCurrentEnvelopeValue(), 0.25f);
    EXPECT_GT (player->getCurrentEnvelopeValue(), 0.0f);
    renderSeconds (*player, 0.1);
    EXPECT_FALSE (player->isActive()); // the release ended and the player let its sound go
}

// No noteOff is sent. Attack and decay end at 10 + 100 = 110 ms, so the sound is still held at 100
// ms and must be gone by 150 ms, or a silent sound would keep the player busy.
TEST_F (NotePlayers, ASustainOfZeroEndsTheSoundAfterItsDecay)
{
    auto player = startWithEnvelope ({0.01f, 0.1f, 0.0f, 0.1f});
    renderSeconds (*player, 0.1);
    EXPECT_TRUE (player->isActive());
    renderSeconds (*player, 0.05);
    EXPECT_FALSE (player->isActive());
}

// Until noteOff the player is active, as it holds the sound, but not started, so it renders
// silence. After noteOff it is audible at 0.1 s and, with a release of 0.2 s, finished by 0.3 s.
TEST_F (NotePlayers, AReleaseLayerSoundsOnlyAtNoteOffAndDiesAwayOverItsRelease)
{
    auto layer = layerOf (LayerType::noteOff);
    layer.adsr.release = 0.2f;
    auto player = makePlayer<NoteSoundPlayer>();
    start (*player, dcPoint(), layer, noteAt (60));
    EXPECT_TRUE (player->isActive());
    renderSeconds (*player, 0.3);
    EXPECT_FALSE (player->isStarted());
    EXPECT_EQ (output.getMagnitude (0, 0, 441), 0.0f);

    player->noteOff (releasedAt (60));
    EXPECT_TRUE (player->isStarted());
    renderSeconds (*player, 0.1);
    EXPECT_GT (output.getMagnitude (0, 0, 441), 0.0f);
    renderSeconds (*player, 0.2);
    EXPECT_FALSE (player->isActive());
}

TEST_F (NotePlayers, AReleaseLayerWithAMaximumNoteTimeFadesWithTheTimeHeld)
{
    struct Case
    {
        double heldSeconds;
        bool plays;
        float gainScale;
    };
    // Held for 0.5 s of the 2 s allowed, the sound keeps 1 - 0.5 / 2 = 0.75 of its level. Held
    // beyond the limit, it is let go at noteOff without playing.
    for (const auto& c : {Case{0.5, true, 0.75f}, Case{2.5, false, 0.0f}})
    {
        auto layer = layerOf (LayerType::noteOff);
        layer.maxNoteOnTime = 2.0f;
        layer.adsr.release = 1.0f;
        auto player = makePlayer<NoteSoundPlayer>();
        start (*player, dcPoint(), layer, noteAt (60));
        renderSeconds (*player, c.heldSeconds);

        player->noteOff (releasedAt (60));
        EXPECT_EQ (player->isActive(), c.plays) << c.heldSeconds;
        if (c.plays)
        {
            EXPECT_NEAR (player->gainScale, c.gainScale, 1e-4f);
            EXPECT_NEAR (player->getCachedPlaybackGain(), 0.75 * 0.9247, 1e-4);
        }
    }
}

struct Retrigger : NotePlayers
{
    /** A player of the given voice that plays point for note on the layer. */
    NoteSoundPlayer& playOn (int voice, const SoundPoint& point, const Layer& layer,
                             RetunedMPENote note)
    {
        // The voice must exist and have a free player, as the pointer is used unchecked. The
        // player stays with its voice after stopping, so tests can still ask its state.
        auto& player = *sampler.voices[(size_t)voice]->findFreePlayer();
        player.prepareToPlay (blockSize, 2);
        player.setPlaybackSampleRate (outputRate);
        start (player, point, layer, note);
        return player;
    }
};

// In mode 2 the match is by sound and layer, whatever the note: playing note 64 fades the player
// of note 60. Another sound, or the same sound on a layer of another name, plays on.
TEST_F (Retrigger, ModeTwoFadesTheEarlierPlayerOfTheSameSoundOnTheSameLayer)
{
    auto layer = layerOf (LayerType::noteOn);
    layer.retriggerMode = 2;
    const auto a = dcPoint (60), b = dcPoint (62);
    auto& first = playOn (0, a, layer, noteAt (60));
    auto& otherSound = playOn (1, b, layer, noteAt (62));
    auto& otherLayer = playOn (2, a, layerOf (LayerType::noteOn, "other"), noteAt (60));
    playOn (3, a, layer, noteAt (64));
    EXPECT_TRUE (first.fadeOut);
    EXPECT_FALSE (otherSound.fadeOut);
    EXPECT_FALSE (otherLayer.fadeOut);

    // Fading, it ends within 40 ms.
    renderSeconds (first, 0.05);
    EXPECT_FALSE (first.isActive());
}

// In mode 1 the match is by note, whatever the sound: playing b for note 60 ends a's player of
// note 60 and leaves note 61 alone.
TEST_F (Retrigger, ModeOneStopsTheEarlierPlayerOfTheSameNote)
{
    auto layer = layerOf (LayerType::noteOn);
    layer.retriggerMode = 1;
    const auto a = dcPoint (60), b = dcPoint (62);
    auto& sameNote = playOn (0, a, layer, noteAt (60));
    auto& otherNote = playOn (1, a, layer, noteAt (61));
    a.soundData->loaded = false; // not loaded any more: cut at once rather than faded
    auto& sameNoteUnloaded = playOn (2, b, layer, noteAt (62));
    b.soundData->loaded = true;
    playOn (3, b, layer, noteAt (60));
    EXPECT_FALSE (sameNote.fadeOut);
    EXPECT_FALSE (sameNote.isActive());
    EXPECT_FALSE (otherNote.fadeOut);
    EXPECT_TRUE (sameNoteUnloaded.isActive());

    // This player's sound is loaded, so the same rule fades it instead of cutting it.
    playOn (4, b, layer, noteAt (62));
    EXPECT_TRUE (sameNoteUnloaded.fadeOut);
}

// Each of the first four starts also stops those before it, but with the sound loaded they only
// begin a fade, and they stay active because nothing is rendered. Once the sound is marked as not
// loaded, the fifth start has to cut all four in one pass, leaving voice 4 alone on the list.
TEST_F (Retrigger, EveryEarlierPlayerStopsThoughStoppingEmptiesItsVoice)
{
    // Cut at once, each leaves the sounding voices while they are walked: none is skipped.
    auto layer = layerOf (LayerType::noteOn);
    layer.retriggerMode = 1;
    const auto a = dcPoint (60), b = dcPoint (62);
    std::vector<NoteSoundPlayer*> earlier;
    for (int voice = 0; voice < 4; ++voice)
        earlier.push_back (&playOn (voice, a, layer, noteAt (60)));
    a.soundData->loaded = false;
    playOn (4, b, layer, noteAt (60));
    for (size_t i = 0; i < earlier.size(); ++i)
        EXPECT_FALSE (earlier[i]->isActive()) << "voice " << i;
    EXPECT_EQ (sampler.activeVoices.size(), 1u);
}
} // namespace
