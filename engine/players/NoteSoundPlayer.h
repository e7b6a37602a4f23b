#pragma once

#include "engine/common/FixedPointerSet.h"
#include "engine/model/Layer.h"
#include "engine/model/MappingState.h"
#include "engine/players/RetunedMPENote.h"
#include "engine/players/SoundPointPlayer.h"

#include <optional>

namespace sampler2
{
/** Plays one sound point for one note of one layer: it keeps copies of the layer and the
    mapping, takes the layer's envelope, follows the note's pitch (retuning, pitch bend and a
    glide) within 36 semitones of the sound's own pitch, scales its level by layer, mapping
    and velocity, plays "Note Off" layers as release sounds, and stops other players of its
    layer when the layer's retrigger mode says so.

    Audio thread, under the engine's note-state lock. The copies live in place, so starting a
    note allocates nothing. */
class NoteSoundPlayer : public SoundPointPlayer
{
  public:
    NoteSoundPlayer (Sampler& sampler, juce::AudioBuffer<float>& readBuffer, Callback onStart = {},
                     Callback onStop = {});
    ~NoteSoundPlayer() override;

    /** Prepares the player for a note: pitch, copies of layer and mapping, the start frame
        (the sound's start offset at the note's pitch), the layer's envelope. A glideFromPitch
        of 0 or more starts the pitch there; a negative one keeps the last pitch. */
    void setSoundPoint (const SoundPoint& point, const Layer& layer, const MappingState& state,
                        RetunedMPENote note, float glideFromPitch);
    using SoundPointPlayer::setSoundPoint;

    /** The engine's start of a prepared player. A "Note Off" layer's player stays silent
        until noteOff. */
    void noteOn (RetunedMPENote note);

    /** Starts playback and applies the layer's retrigger rule to the sounding voices. */
    void startPlayback (RetunedMPENote note);

    /** The note's end or a key-state change; only the note's key state is used. */
    void noteOff (RetunedMPENote note);

    /** Takes over a changed key state, pitch bend and pressure. */
    void noteChanged (RetunedMPENote note);

    void renderBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    /** prefetchState, and the note player's own state that a block reads. */
    void prefetchNoteState() const noexcept;
    void setPlaybackSampleRate (double sampleRate) override;
    void reset() override;
    float getPlaybackRatio() override;
    float getPlaybackGain() override;
    float getNoteVelocity() override;
    float getCompressorAmount() override;

    const RetunedMPENote& getNote() const noexcept { return note; }
    const Layer* getLayer() const noexcept { return layer ? &*layer : nullptr; }
    const MappingState* getMappingState() const noexcept
    {
        return mappingState ? &*mappingState : nullptr;
    }

    /** The new layer and mapping for a sound that stays in a new mapping; ratio and gain
        follow. */
    void updateLayer (const Layer& newLayer, const MappingState& newState);

    float velocity = 0.0f; // note-on velocity, 0 to 1
    float currentPitch = 60.0f;
    float targetPitch = 60.0f;
    int glideStepsLeft = 0;
    float glideStep = 0.0f;
    int glideSamples = 0;
    float glideSeconds = 0.0f;
    float noteTime = 0.0f; // seconds since the note set this player up

  private:
    bool isRepitched() const noexcept;
    /** The ratio that plays point at pitch, within 36 semitones of the sound's own pitch
        (its MIDI note less its detune), before the sample-rate factor. */
    float getPitchRatio (float pitch, const SoundPoint& point) noexcept;
    /** 2 to the power of octaves; a held note asks for the same power block after block, so
        the last one is kept. */
    float powerOfTwo (float octaves) noexcept;
    void updatePitch (int numSamples) noexcept;
    void applyRetrigger();

    std::optional<Layer> layer;
    std::optional<MappingState> mappingState;
    RetunedMPENote note;
    float lastOctaves = 0.0f, lastPower = 1.0f;
    // Last: the members before it are the ones a block reads.
    FixedPointerSet<SoundPointPlayer, 16> otherPlayers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteSoundPlayer)
};
} // namespace sampler2
