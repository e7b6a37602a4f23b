#pragma once

#include "engine/CycleCounters.h"
#include "engine/FixedPointerSet.h"
#include "engine/NoteSoundPlayer.h"
#include "engine/RetunedMPENote.h"

#include <atomic>
#include <memory>
#include <vector>

namespace sampler2
{
class MappingManager;

/** One playing note: sixteen note players (each sound the note starts takes the first one
    that is free) and the set of those that are playing, which keeps the engine's set of
    sounding voices. A voice is free while none of its players holds a sound.

    Built with the engine; audio thread afterwards, except preparation. */
class Voice
{
  public:
    static constexpr int numPlayers = 16;

    Voice (Sampler& sampler, MappingManager& mappingManager, juce::AudioBuffer<float>& readBuffer,
           CycleCounters& cycleCounters);
    ~Voice();

    /** Sizes the voice's buffer to numChannels x blockSize and prepares every player. */
    void prepareToPlay (int blockSize, unsigned numChannels);

    /** The players' sample rate, glide length and envelopes. */
    void setPlaybackSampleRate (double sampleRate);

    bool isFree() const noexcept { return playingPlayers.empty(); }

    /** The first player that holds no sound, or null when all are busy. */
    NoteSoundPlayer* findFreePlayer() noexcept;

    /** Renders every playing player into mix. Walks a copy of the playing set, since a player
        that ends leaves the set while it renders. */
    void renderBlock (juce::AudioBuffer<float>& mix, int startSample, int numSamples);

    /** Ask the cache for the voice's and its players' state, then for the part of each sound
        the next block of numSamples reads: a pass over every voice before rendering lets
        their fetches overlap, where rendering voice by voice would wait on each in turn. */
    void prefetchState() const noexcept;
    void prefetchSounds (int numSamples) noexcept;

    /** Lets every player go: reset at once, or faded out where a started sound is loaded. */
    void stopPlayers (bool immediately);

    /** Takes over the changed key state, pitch bend and pressure of the note this voice plays
        (same note id). */
    void noteChanged (RetunedMPENote changed);

    RetunedMPENote note;        // the note as it started
    RetunedMPENote currentNote; // the note as it is now
    std::atomic<int> noteOnIndex{0};
    double sampleRate = 0.0;
    int blockSize = 0;
    std::vector<std::unique_ptr<NoteSoundPlayer>> players;
    FixedPointerSet<SoundPointPlayer> playingPlayers{numPlayers};
    juce::AudioBuffer<float> buffer;

  private:
    void playerStarted (SoundPointPlayer* player);
    void playerStopped (SoundPointPlayer* player);

    Sampler& sampler;
    MappingManager& mappingManager;
    CycleCounters& cycleCounters;
    FixedPointerSet<SoundPointPlayer> renderPlayers{numPlayers};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
};
} // namespace sampler2
