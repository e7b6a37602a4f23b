/*
 * Prepares, starts, pitches and releases one sound for one note on top of SoundPointPlayer.
 * setSoundPoint has to come first, since it stores the layer that the other methods consult;
 * noteOn then starts the two noteOn types at once, while a noteOff layer waits for noteOff. Each
 * rendered block moves the pitch, turns it into a read ratio and hands over to the base class. The
 * base class's refresh calls the ratio and gain overrides here, so a change of velocity, gainScale
 * or layer is heard only after a refresh.
 */
#include "engine/players/NoteSoundPlayer.h"

#include "engine/common/CacheLines.h"
#include "engine/sampler/Sampler.h"
#include "engine/players/Voice.h"
#include "framework/core/ApproximatelyEqual.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sampler2
{
namespace
{
// Three octaves: a repitched sound's ratio stays between 1/8 and 8 before the sample-rate factor.
constexpr float maxRepitchSemitones = 36.0f;
constexpr float minEnvelopeSeconds = 0.01f;

using KeyState = juce::MPENote::KeyState;

float notePitch (const RetunedMPENote& note) noexcept
{
    // Pitch bend is left out: callers that need the sounding pitch add it, while the retrigger
    // comparison ignores it.
    return (float)note.initialNote + note.retune;
}

} // namespace

NoteSoundPlayer::NoteSoundPlayer (Sampler& owner, juce::AudioBuffer<float>& readBuffer,
                                  Callback startCallback, Callback stopCallback)
    : SoundPointPlayer (owner, readBuffer, std::move (startCallback), std::move (stopCallback))
{
}

NoteSoundPlayer::~NoteSoundPlayer() = default;

bool NoteSoundPlayer::isRepitched() const noexcept
{
    return layer && layer->type != LayerType::noteOn1 && layer->repitch;
}

float NoteSoundPlayer::powerOfTwo (float octaves) noexcept
{
    // The initial pair, 0 and 1, is already a true result, so no flag for an empty cache is
    // needed.
    if (octaves != lastOctaves)
    {
        lastPower = std::pow (2.0f, octaves);
        lastOctaves = octaves;
    }
    return lastPower;
}

float NoteSoundPlayer::getPitchRatio (float pitch, const SoundPoint& point) noexcept
{
    const auto detune = point.soundInfo->detuneSemitones;
    if (! isRepitched())
        return powerOfTwo (detune / 12.0f);
    // A sound mapped to note 60 with a detune of 50 cents has its own pitch at 59.5; playing note
    // 60 then gives 2^(0.5/12), about 1.029.
    const auto own = (float)point.pointMidiNote - point.detuneCents / 100.0f;
    const auto t =
        std::clamp (pitch + detune, own - maxRepitchSemitones, own + maxRepitchSemitones);
    return std::abs (t - own) < 1e-5f ? 1.0f : powerOfTwo ((t - own) / 12.0f);
}

void NoteSoundPlayer::setSoundPoint (const SoundPoint& point, const Layer& newLayer,
                                     const MappingState& state, RetunedMPENote newNote,
                                     float glideFromPitch)
{
    const auto pitch = notePitch (newNote);
    // Note 0 is a pitch like any other; only a negative glide start keeps the last pitch.
    if (glideFromPitch >= 0.0f)
    {
        // Both pitches start at the glide's origin; updatePitch then sees that the note's pitch
        // differs from the target and begins the glide.
        currentPitch = targetPitch =
            std::clamp (glideFromPitch, pitch - maxRepitchSemitones, pitch + maxRepitchSemitones);
        glideStepsLeft = 0;
    }

    // The old copies are moved out and handed over, so assigning the new ones does not release
    // what they held. The new layer must be in place before getPitchRatio below, which reads it.
    sampler.mappingManager.retire (
        {{}, std::exchange (layer, newLayer), std::exchange (mappingState, state)});

    // The start offset plays at the note's pitch. The point's description is the one its
    // sound data was loaded from (the pool keys data by everything that moves the start).
    const auto& info = *point.soundInfo;
    const auto& data = point.soundData;
    jassert (data != nullptr);
    const auto sourceRate = data != nullptr ? data->sampleRate.load() : 0.0;
    const auto q = getPitchRatio (pitch + (float)newNote.totalPitchbendInSemitones, point);
    const auto rateFactor = sourceRate > 0.0 && playbackSampleRate > 0.0
                                ? (float)(sourceRate / playbackSampleRate)
                                : 1.0f;
    // The offset is a time, so a higher pitch skips more frames. With equal sample rates of 48000,
    // 0.5 s is 24000 frames at the original pitch and 48000 an octave up.
    const auto offset = (int)(info.startOffsetTimeSeconds * sourceRate);
    auto start = info.playbackStartSample + (int)((float)offset * q * rateFactor);
    start = std::min (start, info.playbackEndSample - 4);
    if (data != nullptr)
    {
        // Playback has to begin inside the preloaded frames, with a margin of 10: for a range of
        // 1000 to 5000, a start of 900 becomes 1010 and one of 6000 becomes 4990.
        const auto preloadRange = data->getPreloadRange();
        start = std::max (start, preloadRange.getStart() + 10);
        start = std::min (start, preloadRange.getEnd() - 10);
    }
    SoundPointPlayer::setSoundPoint (point, info.reverse ? start - 2 : start + 2);

    // The base call has just installed its default envelope, so the layer's own settings must come
    // after it.
    auto adsr = layer->adsr;
    switch (layer->type)
    {
    case LayerType::noteOn:
    case LayerType::noteOn1:
        adsr.attack = std::max (adsr.attack, minEnvelopeSeconds);
        adsr.release = std::max (adsr.release, minEnvelopeSeconds);
        break;
    case LayerType::noteOff:
        // A one-shot that dies away over the layer's release time.
        adsr = {minEnvelopeSeconds, adsr.release, 0.0f, minEnvelopeSeconds};
        break;
    default:
        adsr.attack = minEnvelopeSeconds;
        adsr.release = std::max (adsr.release, minEnvelopeSeconds);
        break;
    }
    setEnvelopeParameters (adsr.attack, adsr.decay, adsr.sustain, adsr.release);
    envelope.stop();
    fadeOut = false;
    started = false;
}

void NoteSoundPlayer::noteOn (RetunedMPENote newNote)
{
    // Unlike the base class's startPlaying, startPlayback leaves the envelope state alone, so the
    // attack is set here. A noteOff layer's envelope stays idle until the key-up.
    if (layer && layer->type != LayerType::noteOff)
        envelope.state = EnvelopeState::attack;
    note = newNote;
    velocity = (float)newNote.noteOnVelocity.as14BitInt() / 16383.0f;
    noteTime = 0.0f;
    if (layer && (layer->type == LayerType::noteOn || layer->type == LayerType::noteOn1))
        startPlayback (newNote);
    refresh();
}

void NoteSoundPlayer::startPlayback (RetunedMPENote newNote)
{
    note = newNote;
    started = true;
    refresh();
    if (layer && layer->retriggerMode != 0)
        applyRetrigger();
}

void NoteSoundPlayer::applyRetrigger()
{
    const auto mode = layer->retriggerMode;
    // A voice whose players all stop leaves the sounding set at once: a copy is walked.
    FixedPointerSet<Voice, limits::maxVoices> soundingVoices;
    soundingVoices.copyFrom (sampler.activeVoices);
    for (auto* voice : soundingVoices)
    {
        // This set is copied as well: stopGently resets a player whose sound is not loaded, which
        // runs its stop callback in the middle of the walk.
        otherPlayers.copyFrom (voice->playingPlayers);
        for (auto* player : otherPlayers)
        {
            auto* other = dynamic_cast<NoteSoundPlayer*> (player);
            // Each player has its own copy of its layer, so layers are matched by name, not by
            // address.
            if (other == nullptr || other == this || ! other->layer || ! other->soundPoint ||
                ! other->started || *other->layer->name != *layer->name)
                continue;
            // Mode 2 stops players of the same sound, mode 1 those at the same unbent pitch;
            // another non-zero mode stops nothing.
            if (mode == 2 && soundPoint && other->soundPoint->soundID == soundPoint->soundID)
                other->stopGently();
            else if (mode == 1 && std::abs (notePitch (other->note) - notePitch (note)) < 1e-5f)
                other->stopGently();
        }
    }
    otherPlayers.clear();
}

void NoteSoundPlayer::noteOff (RetunedMPENote newNote)
{
    const auto keyState = newNote.keyState;
    if (layer && layer->type == LayerType::noteOff)
    {
        // Read before it is overwritten, because the check below needs the step from sustained to
        // off.
        const auto previous = note.keyState;
        envelope.state = EnvelopeState::attack;
        note.keyState = keyState;

        // A key already answered at its key-up is not answered again when the pedal lifts.
        if (layer->ignoreSustain && soundPoint && ! started && previous == KeyState::sustained &&
            keyState == KeyState::off)
        {
            // reset empties layer, so nothing below may run after it.
            reset();
            return;
        }
        // A limit of practically 0 means no limit, which also keeps the division below from
        // dividing by zero.
        const auto maxNoteOnTime = layer->maxNoteOnTime;
        if (! started && std::abs (maxNoteOnTime) >= 1e-5f)
        {
            // A note held longer than that plays no release sound; a shorter one a quieter one.
            if (noteTime > maxNoteOnTime)
            {
                reset();
                return;
            }
            // With a limit of 2 s, a note held for 0.5 s plays at 0.75 of its level. The check of
            // started keeps a later key-state change from scaling it again.
            gainScale *= std::max (0.0f, 1.0f - noteTime / maxNoteOnTime);
        }
    }
    else
    {
        // A finished envelope stays idle; moving it to release would revive it.
        if (envelope.state != EnvelopeState::idle)
            envelope.state = EnvelopeState::release;
        note.keyState = keyState;
    }
    refresh();
    // Passes the stored note, since only its key state was taken from newNote. For a noteOff layer
    // this is where the sound begins.
    startPlayback (note);
}

void NoteSoundPlayer::noteChanged (RetunedMPENote newNote)
{
    if (! soundPoint)
        return;
    if (layer && layer->type == LayerType::noteOff && layer->ignoreSustain &&
        note.keyState == KeyState::keyDownAndSustained && newNote.keyState == KeyState::sustained)
        noteOff (newNote); // the release sound answers the key-up though the pedal holds it
    // noteOff may have reset the player; that does no harm here, as refresh returns at once
    // without a sound.
    note.keyState = newNote.keyState;
    note.pitchbend = newNote.pitchbend;
    note.pressure = newNote.pressure;
    note.totalPitchbendInSemitones = newNote.totalPitchbendInSemitones;
    refresh();
}

void NoteSoundPlayer::updateLayer (const Layer& newLayer, const MappingState& newState)
{
    sampler.mappingManager.retire (
        {{}, std::exchange (layer, newLayer), std::exchange (mappingState, newState)});
    // The envelope is not set again: it keeps the times it got in setSoundPoint.
    refresh();
}

void NoteSoundPlayer::renderBlock (juce::AudioBuffer<float>& output, int startSample,
                                   int numSamples)
{
    // Time counts before the started check, because a silent noteOff player needs to know how long
    // the key was held.
    if (playbackSampleRate > 0.0)
        noteTime += (float)(numSamples / playbackSampleRate);
    if (! started)
        return;
    updatePitch (numSamples);
    playbackRatio = getPlaybackRatio();
    SoundPointPlayer::renderBlock (output, startSample, numSamples);
}

void NoteSoundPlayer::prefetchNoteState() const noexcept
{
    prefetchState();
    cacheLines::prefetch (&velocity, &otherPlayers);
}

void NoteSoundPlayer::updatePitch (int numSamples) noexcept
{
    // Looked up at every block, so a tuning change reaches a held note, through the glide if there
    // is one.
    note.retune =
        (float)sampler.tuningManager.retuningInSemitones (note.initialNote, note.midiChannel);
    const auto target = notePitch (note) + (float)note.totalPitchbendInSemitones;
    if (! palvex::approximatelyEqual (target, targetPitch))
    {
        if (glideSamples > 0)
        {
            // A target that changes during a glide starts a full-length glide from the pitch
            // reached so far. From 60 to 72 over 4800 samples the step is 0.0025, so a block of
            // 480 moves 1.2 semitones.
            targetPitch = target;
            glideStepsLeft = glideSamples;
            glideStep = (target - currentPitch) / (float)glideSamples;
        }
        else
        {
            currentPitch = targetPitch = target;
            glideStepsLeft = 0;
        }
    }
    if (glideStepsLeft - numSamples > 0)
    {
        currentPitch += (float)numSamples * glideStep;
        glideStepsLeft -= numSamples;
    }
    else
    {
        // The last block lands on the target itself, which drops the rounding error of the summed
        // steps.
        currentPitch = targetPitch;
        glideStepsLeft = 0;
    }
}

void NoteSoundPlayer::setPlaybackSampleRate (double sampleRate)
{
    SoundPointPlayer::setPlaybackSampleRate (sampleRate);
    glideSamples = (int)std::floor (glideSeconds * playbackSampleRate);
    // A running glide was counted in samples of the old rate, so it ends at its target.
    currentPitch = targetPitch;
    glideStepsLeft = 0;
}

void NoteSoundPlayer::reset()
{
    // The base class goes first, so that its stop callback still finds the layer and mapping in
    // place.
    SoundPointPlayer::reset();
    sampler.mappingManager.retire (
        {{}, std::exchange (layer, std::nullopt), std::exchange (mappingState, std::nullopt)});
    note.keyState = KeyState::off;
}

float NoteSoundPlayer::getPlaybackRatio()
{
    if (! layer || ! soundPoint)
        return 1.0f;
    return getPitchRatio (currentPitch, *soundPoint) * getSourceRateFactor();
}

float NoteSoundPlayer::getPlaybackGain()
{
    auto g = (double)gainScale *
             (soundPoint ? (double)players::gainFromDb (soundPoint->playbackLevelDb) : 1.0);
    auto v = (double)getNoteVelocity();
    // Up to 0.12 the velocity is the gain; above that, 0.5 gives about 0.37 and 1 about 0.92.
    // Layers that ignore velocity pass 1 through the same curve.
    if (v > 0.12)
        v = std::pow (v * 0.88, (double)1.7f) + 0.12;
    g *= v;
    if (layer)
        g *= (double)players::gainFromDb (layer->layerGainDB) *
             (double)players::gainFromDb (layer->layerGainPlaybackDB);
    if (mappingState)
        g *= (double)players::gainFromDb (mappingState->gainDB);
    // Each factor is capped on its own, but their product can still exceed the maximum.
    return players::limitGain (g);
}

float NoteSoundPlayer::getNoteVelocity()
{
    if (layer && (layer->type == LayerType::noteOn1 || ! layer->useNoteOnVelocity))
        return 1.0f;
    return velocity;
}

float NoteSoundPlayer::getCompressorAmount()
{
    // Of the layer types, only noteOn gets the sampler's compressor amount; a player without a
    // layer gets it too.
    if (layer && layer->type != LayerType::noteOn)
        return 0.0f;
    return SoundPointPlayer::getCompressorAmount();
}
} // namespace sampler2
