#pragma once

#include "engine/common/FixedPointerSet.h"
#include "engine/players/NoteSoundPlayer.h"
#include "engine/players/RetunedMPENote.h"

#include <atomic>
#include <memory>
#include <vector>

namespace sampler2
{
/** One playing note: sixteen note players (each sound the note starts takes the first one
    that is free) and the set of those that are playing, which keeps the engine's set of
    sounding voices. A voice is free while none of its players holds a sound.

    Built with the engine; audio thread afterwards, except preparation. */
class Voice
{
  public:
    static constexpr int numPlayers = 16;

    Voice (Sampler& sampler, juce::AudioBuffer<float>& readBuffer);
    ~Voice();

    /** Prepares every player for blocks of up to blockSize samples. */
    void prepareToPlay (int blockSize, unsigned numChannels);

    /** The players' sample rate, glide length and envelopes. */
    void setPlaybackSampleRate (double sampleRate);

    bool isFree() const noexcept { return playingPlayers.empty(); }

    /** The first player that holds no sound, or null when all are busy. */
    NoteSoundPlayer* findFreePlayer() noexcept;

    /** Renders every playing player into mix. Walks a copy of the playing set, since a player
        that ends leaves the set while it renders. */
    void renderBlock (juce::AudioBuffer<float>& mix, int startSample, int numSamples);

    /** Ask the cache, a step at a time, for what the next block of numSamples reads: the
        voice, its players' state, what their streams look frames up in, then the frames.
        Each step reads what the one before asked for: a pass of each over every voice
        before rendering lets all their fetches overlap, where rendering voice by voice
        would wait on each in turn. */
    void prefetchState() const noexcept;
    void prefetchPlayers() const noexcept;
    void prefetchLookups() const noexcept;
    void prefetchSounds (int numSamples) noexcept;

    /** Lets every player go: reset at once, or faded out where a started sound is loaded. */
    void stopPlayers (bool immediately);

    /** Takes over the changed key state, pitch bend and pressure of the note this voice plays
        (same note id). */
    void noteChanged (RetunedMPENote changed);

    RetunedMPENote note;        // the note as it started
    RetunedMPENote currentNote; // the note as it is now
    std::atomic<int> noteOnIndex{0};
    std::vector<std::unique_ptr<NoteSoundPlayer>> players;
    // Aligned so that its count and first seven players, all that a block of most voices
    // reads of the voice, share one cache line.
    alignas (64) FixedPointerSet<SoundPointPlayer, numPlayers> playingPlayers;

  private:
    void playerStarted (SoundPointPlayer* player);
    void playerStopped (SoundPointPlayer* player);

    Sampler& sampler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
};
} // namespace sampler2
