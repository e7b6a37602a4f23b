/*
 * Runs a fixed pool of players for one note and keeps two sets in step: the players now sounding
 * and the sampler's active voices. The players' start and stop callbacks update both, so a sound
 * that ends in the middle of rendering is accounted for at once. Rendering and prefetching walk
 * the playing set; preparing, stopping and note changes walk the whole pool.
 */
#include "engine/players/Voice.h"

#include "engine/common/CacheLines.h"
#include "engine/sampler/Sampler.h"

namespace sampler2
{
Voice::Voice (Sampler& owner, juce::AudioBuffer<float>& readBuffer) : sampler (owner)
{
    players.reserve (numPlayers);
    // The callbacks capture this, so the voice must stay at one address while its players live.
    for (int i = 0; i < numPlayers; ++i)
        players.push_back (std::make_unique<NoteSoundPlayer> (
            sampler, readBuffer, [this] (SoundPointPlayer* p) { playerStarted (p); },
            [this] (SoundPointPlayer* p) { playerStopped (p); }));
}

Voice::~Voice() = default;

void Voice::playerStarted (SoundPointPlayer* player)
{
    // A size of 1 just after an insert means the set was empty, so only the first player adds the
    // voice.
    if (playingPlayers.insert (player) && playingPlayers.size() == 1)
        sampler.activeVoices.insert (this);
}

void Voice::playerStopped (SoundPointPlayer* player)
{
    if (playingPlayers.erase (player) && playingPlayers.empty())
        sampler.activeVoices.erase (this);
}

void Voice::prepareToPlay (int newBlockSize, unsigned numChannels)
{
    for (auto& player : players)
        player->prepareToPlay (newBlockSize, numChannels);
}

void Voice::setPlaybackSampleRate (double newSampleRate)
{
    for (auto& player : players)
        player->setPlaybackSampleRate (newSampleRate);
}

// Nothing is reserved here: until the returned player is given a sound, another call returns the
// same one.
NoteSoundPlayer* Voice::findFreePlayer() noexcept
{
    for (auto& player : players)
        if (! player->isActive())
            return player.get();
    return nullptr;
}

void Voice::renderBlock (juce::AudioBuffer<float>& mix, int startSample, int numSamples)
{
    // On the stack, which stays in the cache between blocks, unlike a member.
    FixedPointerSet<SoundPointPlayer, numPlayers> toRender;
    toRender.copyFrom (playingPlayers);
    for (auto* player : toRender)
        if (player->isActive()) // a retrigger may have reset it meanwhile
            player->renderBlock (mix, startSample, numSamples);
}

void Voice::prefetchState() const noexcept
{
    cacheLines::prefetch (&playingPlayers, cacheLines::lineSize);
}

// Every player the voice plays is one of its own note players.
void Voice::prefetchPlayers() const noexcept
{
    for (auto* player : playingPlayers)
        static_cast<const NoteSoundPlayer*> (player)->prefetchNoteState();
}

void Voice::prefetchLookups() const noexcept
{
    for (auto* player : playingPlayers)
        player->prefetchLookups();
}

void Voice::prefetchSounds (int numSamples) noexcept
{
    for (auto* player : playingPlayers)
        player->prefetchSound (numSamples);
}

void Voice::stopPlayers (bool immediately)
{
    for (auto& player : players)
    {
        // Walking the pool keeps this loop valid when a reset erases from playingPlayers through
        // playerStopped.
        if (! player->isActive())
            continue;
        if (immediately)
            player->reset();
        else
            player->stopGently();
    }
}

void Voice::noteChanged (RetunedMPENote changed)
{
    if (currentNote.noteID != changed.noteID)
        return;
    // Only the key state is stored; the players get the whole changed note.
    currentNote.keyState = changed.keyState;
    for (auto& player : players)
        player->noteChanged (changed);
}
} // namespace sampler2
