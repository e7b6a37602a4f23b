/*
 * Checks the bookkeeping that ties a voice, its players and the sampler's set of active voices
 * together: a voice enters the set when its first player takes a sound and leaves it once its last
 * one is reset, fades out or is cut. The tests drive the players by hand through the sampler that
 * the fixture prepares, then read both sides, isFree on the voice and activeVoices on the sampler.
 * The later tests cover how a rotating player picks its next player, how a changed layer reaches a
 * sounding note, and how the streamers follow the real-time mode.
 */
#include "PlayerTestSupport.h"

#include "engine/players/RotatingSoundPlayer.h"
#include "engine/players/Voice.h"

#include <gtest/gtest.h>

using namespace players_test;

namespace
{
struct Voices : ::testing::Test, PlayerFixture
{
    Voices()
    {
        // GoogleTest builds a new fixture for each test, so every test starts with a freshly
        // prepared sampler and empty sets.
        sampler.preparePlayers (blockSize, 2);
        sampler.setPlayersSampleRate (outputRate);
    }

    SoundPoint point = makePoint ("dc", 40000, [] (int, int) { return 0.5f; });
};

TEST_F (Voices, AVoiceSoundsFromItsFirstStartedPlayerUntilItsLastStops)
{
    auto& voice = *sampler.voices[5];
    EXPECT_TRUE (voice.isFree());
    EXPECT_TRUE (sampler.activeVoices.empty());

    auto& a = *voice.players[0];
    auto& b = *voice.players[1];
    a.SoundPointPlayer::setSoundPoint (point, 100);
    // Taking a sound is enough to make a player busy; it need not have been started or rendered.
    EXPECT_EQ (voice.findFreePlayer(), &b);
    b.SoundPointPlayer::setSoundPoint (point, 100);
    a.SoundPointPlayer::setSoundPoint (point, 200); // started twice, counted once
    EXPECT_EQ (voice.playingPlayers.size(), 2u);
    EXPECT_EQ (sampler.activeVoices.size(), 1u);
    EXPECT_TRUE (sampler.activeVoices.contains (&voice));

    a.reset();
    EXPECT_FALSE (voice.isFree());
    EXPECT_TRUE (sampler.activeVoices.contains (&voice));
    b.reset();
    EXPECT_TRUE (voice.isFree());
    EXPECT_TRUE (sampler.activeVoices.empty());
}

TEST_F (Voices, APlayerThatEndsWhileItRendersLeavesTheSetsAtOnce)
{
    auto& voice = *sampler.voices[0];
    auto& player = *voice.players[3];
    startFlat (player, point, 100);
    player.fadeOut = true;
    juce::AudioBuffer<float> mix (2, blockSize);
    mix.clear();
    // The fade needs rendered blocks to run out. The bound of 8 turns a fade that never ends into
    // a failed check instead of a hang.
    for (int block = 0; block < 8 && ! voice.isFree(); ++block)
        voice.renderBlock (mix, 0, blockSize);
    EXPECT_TRUE (voice.isFree());
    EXPECT_TRUE (sampler.activeVoices.empty());
}

TEST_F (Voices, PlayersNoVoiceOwnsTouchNoSet)
{
    const Layer layer ("pedal", "#000000");
    sampler.sustainOnPlayers[0]->play (point, layer, MappingState());
    sampler.ambiencePlayers[0]->SoundPointPlayer::setSoundPoint (point, 100);
    sampler.extraPlayer->setSoundPoint (point, 100);
    EXPECT_TRUE (sampler.activeVoices.empty());
    for (const auto& voice : sampler.voices)
        ASSERT_TRUE (voice->isFree());
    // Resetting such a player must not try to take a voice out of the set either.
    sampler.ambiencePlayers[0]->reset();
    EXPECT_TRUE (sampler.activeVoices.empty());
}

TEST_F (Voices, StoppingAVoiceFadesItsLoadedStartedPlayersAndCutsTheRest)
{
    auto& voice = *sampler.voices[1];
    startFlat (*voice.players[0], point, 100);
    voice.players[1]->SoundPointPlayer::setSoundPoint (point, 100); // prepared, not started
    voice.stopPlayers (false);
    EXPECT_TRUE (voice.players[0]->fadeOut);
    EXPECT_FALSE (voice.players[1]->isActive());
    // The first player is still fading here, since no block was rendered, so the voice is free
    // only if this call cuts it at once.
    voice.stopPlayers (true);
    EXPECT_TRUE (voice.isFree());
}

TEST_F (Voices, ARotatingPlayerStartsANewSoundOnItsFreePlayerAndFadesTheOther)
{
    auto& rotating = *sampler.sustainOnPlayers[2];
    Layer layer ("pedal", "#000000");
    layer.adsr.release = 0.5f;
    rotating.play (point, layer, MappingState());
    EXPECT_EQ (rotating.getCurrent(), 0);
    EXPECT_TRUE (rotating.players[0]->isStarted());

    rotating.play (point, layer, MappingState());
    EXPECT_EQ (rotating.getCurrent(), 1);
    EXPECT_TRUE (rotating.players[1]->isStarted());
    EXPECT_TRUE (rotating.players[0]->fadeOut);

    // Both busy: nothing new starts, and the player that is not current is stopped.
    rotating.players[0]->fadeOut = false;
    rotating.play (point, layer, MappingState());
    EXPECT_EQ (rotating.getCurrent(), 1);
    EXPECT_TRUE (rotating.players[0]->fadeOut);
    EXPECT_FALSE (rotating.players[1]->fadeOut);
}

TEST_F (Voices, ANewMappingLayerReachesAPlayingNote)
{
    auto& player = *sampler.voices[0]->players[0];
    Layer layer ("notes", "#000000");
    MappingState state;
    RetunedMPENote note;
    note.initialNote = 60;
    note.midiChannel = 1;
    note.noteOnVelocity = juce::MPEValue::from14BitInt (16383);
    player.setSoundPoint (point, layer, state, note, 60.0f);
    player.noteOn (note);
    const auto before = player.getCachedPlaybackGain();
    // -6.0206 dB is a factor of 10^(-6.0206 / 20) = 0.5, so the cached gain must halve without a
    // new note-on.
    layer.layerGainDB = -6.0206f;
    player.updateLayer (layer, state);
    EXPECT_NEAR (player.getCachedPlaybackGain(), before * 0.5f, 1e-4f);
    EXPECT_EQ (player.getLayer()->layerGainDB, layer.layerGainDB);
}

TEST_F (Voices, EveryPlayersStreamerFollowsTheSamplersRealTimeMode)
{
    const auto allStreamersAre = [this] (bool realtime)
    {
        int players = 0, matching = 0;
        sampler.forEachPlayer (
            [&] (SoundPointPlayer& player)
            {
                ++players;
                matching += player.getStreamer().isRealtime() == realtime ? 1 : 0;
            });
        // The sum is 2048 + 8 + 32 + 1 = 2089. Checking the count as well keeps a walk that skips
        // players, or visits none, from passing because all it saw matched.
        return players == 128 * 16 + 8 + 2 * 8 * 2 + 1 && matching == players;
    };
    // Both modes are set in turn, so at least one of the calls is a real change whatever mode the
    // sampler began in.
    sampler.setRealtime (false);
    EXPECT_TRUE (allStreamersAre (false));
    sampler.setRealtime (true);
    EXPECT_TRUE (allStreamersAre (true));
}
} // namespace
