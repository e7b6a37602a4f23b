#pragma once

#include "engine/model/Layer.h"
#include "engine/model/MappingState.h"
#include "engine/players/SoundPointPlayer.h"

#include <memory>
#include <vector>

namespace sampler2
{
/** Plays one-shot sounds that belong to no key (the pedal layers) on two plain players, so a
    new sound can start while the previous one fades out. Audio thread, except construction
    and preparation. */
class RotatingSoundPlayer
{
  public:
    RotatingSoundPlayer (Sampler& sampler, juce::AudioBuffer<float>& readBuffer);
    ~RotatingSoundPlayer();

    /** Starts the sound on the first free player (none when both are busy) and stops the
        other player gently, so at most one sound keeps playing. */
    void play (const SoundPoint& point, const Layer& layer, const MappingState& state);

    /** The index of the player last started. */
    int getCurrent() const noexcept { return current; }

    bool isAnyActive() const noexcept;

    std::vector<std::unique_ptr<SoundPointPlayer>> players;

  private:
    Sampler& sampler;
    int current = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotatingSoundPlayer)
};
} // namespace sampler2
