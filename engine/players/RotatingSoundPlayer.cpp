/*
 * Gives a new sound to the first inactive of two players and then fades out the other, so quick
 * triggers overlap; whether a player is busy is asked of the player itself, and current only
 * remembers the last one started.
 */
#include "engine/players/RotatingSoundPlayer.h"

namespace sampler2
{
namespace
{
constexpr int numPlayers = 2;
constexpr float attackSeconds = 0.01f;
} // namespace

RotatingSoundPlayer::RotatingSoundPlayer (Sampler& owner, juce::AudioBuffer<float>& readBuffer)
    : sampler (owner)
{
    players.reserve (numPlayers);
    for (int i = 0; i < numPlayers; ++i)
        players.push_back (std::make_unique<SoundPointPlayer> (sampler, readBuffer));
}

RotatingSoundPlayer::~RotatingSoundPlayer() = default;

void RotatingSoundPlayer::play (const SoundPoint& point, const Layer& layer,
                                const MappingState& state)
{
    for (int i = 0; i < (int)players.size(); ++i)
    {
        auto& player = *players[(size_t)i];
        if (player.isActive())
            continue;
        const auto preloadStart =
            point.soundData != nullptr ? point.soundData->getPreloadRange().getStart() : 0;
        // This call installs a default envelope and stops it, so the state and times are set after
        // it. The gain must be set before startPlaying, whose refresh works it into the playback
        // gain.
        player.setSoundPoint (point, preloadStart + 2);
        player.gainScale = players::limitGain (players::gainFromDb (layer.layerGainDB) *
                                               players::gainFromDb (layer.layerGainPlaybackDB) *
                                               players::gainFromDb (state.gainDB));
        player.envelope.state = EnvelopeState::attack;
        // The sound dies away over the layer's release time.
        if (layer.adsr.release > 0.0f)
            player.setEnvelopeParameters (attackSeconds, layer.adsr.release, 0.0f, attackSeconds);
        player.startPlaying();
        current = i;
        break;
    }

    // When both players were busy, current is unchanged: the sound started last plays on and the
    // older one fades.
    for (int i = 0; i < (int)players.size(); ++i)
        if (i != current && players[(size_t)i]->isActive())
            players[(size_t)i]->stopGently();
}

bool RotatingSoundPlayer::isAnyActive() const noexcept
{
    for (const auto& player : players)
        if (player->isActive())
            return true;
    return false;
}
} // namespace sampler2
