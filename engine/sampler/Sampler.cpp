/*
 * Plays a mapping of layered sounds from MIDI, with a fixed pool of voices for notes and separate
 * players for ambience and pedal sounds. renderBlock holds noteStateLock while JUCE's base class
 * cuts the block at MIDI events: handleMidiEvent feeds the instrument, whose callbacks start,
 * change and release voices, and renderNextSubBlock renders the stretches between. Other threads
 * leave settings, mappings and stop requests in flags and queues, which the renderer collects at
 * the start of a sub-block. Changes that must not cut into sound wait for a sub-block in which
 * nothing was rendered.
 */
#include "engine/sampler/Sampler.h"

#include "engine/common/EngineRandom.h"
#include "engine/sampler/VelocityScaling.h"

#include <algorithm>
#include <limits>

namespace sampler2
{
Sampler::Sampler (bool) : juce::MPESynthesiserBase (mpeInstrument), mappingManager (*this)
{
    // The base registered with JUCE's own listener list, which the fixed instrument never calls.
    mpeInstrument.addListener (this);

    streamJobWorker.startThread (juce::Thread::Priority::high);

    // The code below only picks among the voices and players made here and creates none while
    // rendering, so limits::maxVoices is the ceiling for polyphony.
    voices.reserve (limits::maxVoices);
    for (int i = 0; i < limits::maxVoices; ++i)
        voices.push_back (std::make_unique<Voice> (*this, workBuffer));
    for (int i = 0; i < limits::numLayerPlayers; ++i)
    {
        ambiencePlayers.push_back (std::make_unique<NoteSoundPlayer> (*this, workBuffer));
        sustainOnPlayers.push_back (std::make_unique<RotatingSoundPlayer> (*this, workBuffer));
        sustainOffPlayers.push_back (std::make_unique<RotatingSoundPlayer> (*this, workBuffer));
    }
    extraPlayer = std::make_unique<SoundPointPlayer> (*this, workBuffer);

    // Left open by the design: every source channel starts at unity, so a stereo sound is never
    // silent on one side.
    std::fill (std::begin (channelGains), std::end (channelGains), 1.0f);

    stopVoicesImmediately = false;
    // In real time the sampler begins with a stop pending, so note-ons are dropped until the first
    // silent sub-block clears the request.
    stopVoicesRequested = realtime.load();
    maxVoices = limits::maxVoices;
    // The listener is registered before start, so no mapping update sent from then on is missed.
    mappingManager.addListener (this);
    mappingManager.start();
}

Sampler::~Sampler()
{
    mappingManager.removeListener (this);
    streamJobWorker.stop();
}

//==============================================================================
void Sampler::renderBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi)
{
    // JUCE's renderNextBlock takes this lock again, which works because its CriticalSection is
    // re-entrant. Code on other threads that takes the lock waits until the whole block is done.
    const juce::ScopedLock lock (noteStateLock);
    renderNextBlock (output, midi, 0, output.getNumSamples());
}

void Sampler::renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Done before any sound is made, so new gains, tuning and mapping, or a requested stop,
    // already hold for this sub-block.
    takeHandOvers();

    // The host sizes both buffers past any block; nothing is rendered beyond them.
    const auto numRendered = std::min ({numSamples, output.getNumSamples() - startSample,
                                        mixBuffer.getNumSamples() - startSample});
    bool anythingRendered = false;
    if (startSample >= 0 && numRendered > 0)
    {
        for (int channel = 0; channel < mixBuffer.getNumChannels(); ++channel)
            mixBuffer.clear (channel, startSample, numRendered);
        anythingRendered = renderPlayers (startSample, numRendered);
    }

    if (anythingRendered)
    {
        // The copy replaces what output held in this range and covers only the channels both
        // buffers have. When nothing was rendered, output is left as it was.
        const auto numChannels = std::min (mixBuffer.getNumChannels(), output.getNumChannels());
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, startSample, mixBuffer, channel, startSample, numRendered);
        voiceStateManager.clearSnapshotPushed();
    }
    else
    {
        applyRequestsAtSilence();
    }

    takeVoiceSnapshot();
    // The full length is passed, not numRendered, so the clock that times key events stays in step
    // with the MIDI even where rendering was cut short.
    portamentoManager.advance (numSamples);
}

bool Sampler::renderPlayers (int startSample, int numSamples)
{
    // A voice that ends while it renders leaves activeVoices: a copy is walked, on the stack,
    // which stays in the cache between blocks, unlike a member.
    FixedPointerSet<Voice, limits::maxVoices> voicesToRender;
    voicesToRender.copyFrom (activeVoices);
    // After the wait between blocks the voices' memory is out of the cache: it is asked for
    // for all of them, a step at a time, before any voice renders.
    for (auto* voice : voicesToRender)
        voice->prefetchState();
    for (auto* voice : voicesToRender)
        voice->prefetchPlayers();
    for (auto* voice : voicesToRender)
        voice->prefetchLookups();
    for (auto* voice : voicesToRender)
        voice->prefetchSounds (numSamples);
    for (auto* voice : voicesToRender)
        voice->renderBlock (mixBuffer, startSample, numSamples);
    // Judged by the voices that were walked, not by those still active: a voice that ended in this
    // stretch has left its last samples in mixBuffer, and they must reach the output.
    bool anythingRendered = ! voicesToRender.empty();

    releaseAmbienceAfterHoldTime (numSamples);
    // The call stands on the left of the ||, so the stand-alone players render even when voices
    // have already made sound.
    if (standAlonePlayersMayBeActive)
        anythingRendered = renderStandAlonePlayers (startSample, numSamples) || anythingRendered;
    return anythingRendered;
}

bool Sampler::renderStandAlonePlayers (int startSample, int numSamples)
{
    bool anythingRendered = false;
    for (auto& player : ambiencePlayers)
        if (player->isActive() && player->isStarted())
        {
            player->renderBlock (mixBuffer, startSample, numSamples);
            anythingRendered = true;
        }

    for (auto* pedalPlayers : {&sustainOnPlayers, &sustainOffPlayers})
        for (auto& rotating : *pedalPlayers)
        {
            // A pedal player that is active but not yet started still counts as rendered, so
            // requests waiting for silence wait for it too. An ambience player counts only once it
            // has started.
            if (! rotating->isAnyActive())
                continue;
            for (auto& player : rotating->players)
                if (player->isActive() && player->isStarted())
                    player->renderBlock (mixBuffer, startSample, numSamples);
            anythingRendered = true;
        }

    if (extraPlayer->isActive())
    {
        extraPlayer->renderBlock (mixBuffer, startSample, numSamples);
        anythingRendered = true;
    }

    // A player that ended while rendering is idle now.
    bool anyActive = false;
    forEachStandAlonePlayer ([&anyActive] (SoundPointPlayer& player)
                             { anyActive = anyActive || player.isActive(); });
    // Worked out afresh after each pass, so renderPlayers can skip the whole walk while these
    // players are idle.
    standAlonePlayersMayBeActive = anyActive;
    return anythingRendered;
}

// Lets the ambience fade once no voice has sounded for ambienceHoldTime. Time is counted only in
// sub-blocks that end with no active voice, so a long note uses up none of it. With a hold time of
// 2 seconds at 48 kHz the release comes when the count reaches 96000 samples.
void Sampler::releaseAmbienceAfterHoldTime (int numSamples)
{
    if (! activeVoices.empty())
        return;

    // The sum is made in 64 bits and capped at the largest int, so a long silence cannot wrap the
    // count to a negative number and hold the ambience on.
    samplesSinceLastNote = (int)std::min<juce::int64> (
        (juce::int64)samplesSinceLastNote + numSamples, std::numeric_limits<int>::max());
    if ((double)samplesSinceLastNote < (double)ambienceHoldTime.load() * getSampleRate() ||
        ! standAlonePlayersMayBeActive)
        return;

    for (auto& player : ambiencePlayers)
        if (player->isActive())
        {
            // Key state off, so the next note starts the ambience again.
            auto note = player->getNote();
            note.keyState = juce::MPENote::off;
            player->noteOff (note);
        }
}

void Sampler::takeVoiceSnapshot()
{
    // Only voices below the current voice count are offered for the snapshot. The lambda copies
    // plain values out of each voice, with the player index bounded by both the record and the
    // voice.
    voiceStateManager.takeSnapshotIfDue (
        getNumVoicesInUse(),
        [this] (int index, VoiceStateSnapshot::Voice& record)
        {
            const auto& voice = *voices[(size_t)index];
            record.setNote (voice.currentNote, voice.noteOnIndex);
            for (size_t i = 0; i < record.players.size() && i < voice.players.size(); ++i)
            {
                auto& player = *voice.players[i];
                auto& playerRecord = record.players[i];
                // The idle case has to leave first, since soundPoint is read only for a player
                // that is active.
                if (! player.isActive())
                {
                    playerRecord.setIdle();
                    continue;
                }
                playerRecord.setPlaying (player.soundPoint->soundID, player.reportedPosition,
                                         player.reportedEnvelope, player.velocity);
                // The ranges may be absent, in which case none are recorded. The break leaves only
                // the range loop, so the next player is still recorded when this one's record
                // takes no more.
                if (const auto* ranges = player.getStreamer().getPlayerRanges())
                    for (const auto& range : ranges->ranges)
                        if (! playerRecord.addRange (range->start, range->end))
                            break;
            }
        });
}

void Sampler::takeHandOvers()
{
    // The queue is emptied on each call, so of several gains for one channel the last one wins. A
    // channel number outside the array is dropped.
    std::pair<int, float> channelGain;
    while (channelGainQueue.try_dequeue (channelGain))
        if (channelGain.first >= 0 && channelGain.first < limits::maxSourceChannels)
            channelGains[channelGain.first] = channelGain.second;

    tuningManager.installPendingTuning();
    mappingManager.applyPreparedJobs();

    // voicesStopped lets one request stop the voices once. Without it the stop would be issued
    // again in every sub-block until silence, where applyRequestsAtSilence clears both flags.
    if (stopVoicesRequested && ! voicesStopped)
    {
        // A hard stop is the load's own: the stop that follows it fades again.
        stopAllVoices (stopVoicesImmediately.exchange (false));
        voicesStopped = true;
    }

    releaseVoicesAboveCountIfAsked();
}

void Sampler::releaseVoicesAboveCountIfAsked()
{
    if (! releaseVoicesAboveCount.exchange (false))
        return;
    // After a change from 64 to 32 voices this covers indices 32 to 63, which the loops bounded by
    // getNumVoicesInUse, note releases among them, no longer reach.
    for (auto i = (size_t)getNumVoicesInUse(); i < voices.size(); ++i)
    {
        auto& voice = *voices[i];
        if (voice.isFree())
            continue;
        auto released = voice.currentNote;
        released.keyState = juce::MPENote::off;
        voice.currentNote.keyState = juce::MPENote::off;
        releasePlayers (voice, released);
    }
}

// Runs when a sub-block rendered nothing, the moment when a stop is complete and the voice count
// can change without cutting a sound. The old stop is cleared first, because a pending count
// change may have to raise a new one.
void Sampler::applyRequestsAtSilence()
{
    // A hard stop asked for while a stop was already under way ends with it too.
    if (voicesStopped)
        stopVoicesImmediately = false;
    stopVoicesRequested = false;
    voicesStopped = false;

    if (maxVoicesChangePending.exchange (false))
    {
        stopVoicesImmediately = false;
        // In real time the request is raised again, so note-ons stay blocked until another silent
        // sub-block has passed with the new count in place.
        if (realtime)
            stopVoicesRequested = true;
        maxVoices = pendingMaxVoices.load();
    }

    if (reloadSoundsRequested.exchange (false))
    {
        // In real time the pool's timer does it, since queuing loads takes locks and allocates.
        if (realtime)
            mappingManager.pool.requestReloadOfAllSounds();
        else
            mappingManager.pool.reloadAllSounds();
    }
}

//==============================================================================
void Sampler::handleMidiEvent (const juce::MidiMessage& message)
{
    // Read once, so the whole event is judged by the state in which it arrived, even if it is the
    // one that asks for a stop. A note-on dropped here reaches neither the instrument nor the
    // portamento's keyboard state, while note-offs still reach both and keep them in step with the
    // keys.
    const bool stopPending = stopVoicesRequested;
    if (stopPending && message.isNoteOn())
        return;

    // During a stop the pedal's state is kept, but no pedal sound starts and the voices,
    // which are being stopped, are left alone.
    if (updatePedal (message) && ! stopPending)
    {
        if (pedalDown)
            pedalPressed();
        else
            pedalReleased();
    }

    // Set before the instrument sees the message: the releases it then reports are ignored by
    // noteReleased, and the voices end through stopAllVoices at the next sub-block.
    if (message.isAllNotesOff())
        stopVoicesRequested = true;

    mpeInstrument.processNextMidiEvent (message);
    portamentoManager.keyboardState.processMidiMessage (message);
}

// Returns true only when the pedal changes sides, so a pedal that sends many values triggers its
// sounds once. With the pedal up, controller values 30, 70, 100, 20 give one press at 70 and one
// release at 20, since JUCE counts 64 and above as down.
bool Sampler::updatePedal (const juce::MidiMessage& message) noexcept
{
    if (message.isSustainPedalOn() && ! pedalDown)
    {
        pedalDown = true;
        return true;
    }
    if (message.isSustainPedalOff() && pedalDown)
    {
        pedalDown = false;
        return true;
    }
    return false;
}

void Sampler::pedalPressed()
{
    playPedalLayers (LayerType::sustainOn, sustainOnPlayers, sustainOffPlayers);
    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
    {
        auto& voice = *voices[i];
        // Only keys still held are marked. A voice already released is not caught by a pedal that
        // comes down afterwards.
        if (voice.currentNote.keyState != juce::MPENote::keyDown)
            continue;
        auto changed = voice.currentNote;
        changed.keyState = juce::MPENote::keyDownAndSustained;
        voice.noteChanged (changed);
    }
}

// Undoes what the pedal held: with 60 still pressed and 64 let go under the pedal, 64 is released
// now and 60 goes back to a plain held key. A voice whose state is off was released earlier and is
// left to ring out.
void Sampler::pedalReleased()
{
    playPedalLayers (LayerType::sustainOff, sustainOffPlayers, sustainOnPlayers);
    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
    {
        auto& voice = *voices[i];
        auto changed = voice.currentNote;
        switch (changed.keyState)
        {
        case juce::MPENote::sustained:
            if (changed.midiChannel < 1 || changed.midiChannel > 16 || changed.initialNote >= 128)
                break;
            changed.keyState = juce::MPENote::off;
            // The voice's own state is set to off along with the copy, so a later note-off or
            // pedal release does not release it a second time.
            voice.currentNote.keyState = juce::MPENote::off;
            releasePlayers (voice, changed);
            break;
        case juce::MPENote::keyDown:
        case juce::MPENote::keyDownAndSustained:
            changed.keyState = juce::MPENote::keyDown;
            voice.noteChanged (changed);
            break;
        case juce::MPENote::off:
            break;
        }
    }
}

// Plays one sound for each layer of the given type, taken from its first note group, on the player
// with the layer's own index. The same routine serves both pedal directions, with the two sets of
// players swapped.
void Sampler::playPedalLayers (LayerType type,
                               std::vector<std::unique_ptr<RotatingSoundPlayer>>& players,
                               std::vector<std::unique_ptr<RotatingSoundPlayer>>& otherPlayers)
{
    const auto& state = mappingManager.audioState;
    // Only the first layer indices have pedal players; later pedal layers are skipped.
    const auto numLayers = std::min (state.layers.size(), players.size());
    for (size_t i = 0; i < numLayers; ++i)
    {
        const auto& layer = state.layers[i];
        if (layer.type != type || layer.noteGroups.empty())
            continue;
        const auto& points = layer.noteGroups[0].soundPoints;
        if (points.empty())
            continue;

        // The counter turns through the points by remainder: a value of 7 with 3 points picks
        // index 1. The turn is used up even when the sound proves not to be loaded.
        const auto& sound = points[(size_t)cycleCounters.nextSound ((int)i) % points.size()];
        if (sound.soundData == nullptr || ! sound.soundData->loaded)
            continue;

        players[i]->play (sound, layer, state);
        // Reached only after a new sound was played, so a pedal sound from the other direction
        // rings on when there is nothing to replace it. Players of every index are stopped, not
        // just the one at i.
        for (auto& other : otherPlayers)
            for (auto& player : other->players)
                if (player->isActive())
                    player->stopGently();
    }
}

void Sampler::setCurrentPlaybackSampleRate (double sampleRate)
{
    const juce::ScopedLock lock (noteStateLock);
    // The base releases the notes of JUCE's unused instrument only; ours are released here, as
    // the base would before taking a new rate.
    if (sampleRate != getSampleRate())
        mpeInstrument.releaseAllNotes();
    MPESynthesiserBase::setCurrentPlaybackSampleRate (sampleRate);
    // Passed on even when the rate has not changed. The notes were released above, while the
    // players still had their old rate.
    setPlayersSampleRate (sampleRate);
    portamentoManager.setSampleRate (sampleRate);
}

//==============================================================================
RetunedMPENote Sampler::scaleNoteVelocity (juce::MPENote note) const noexcept
{
    return VelocityScaling::scaleNoteVelocity (note, velocityCurve,
                                               *mappingManager.audioState.velocityCurve);
}

int Sampler::getNumVoicesInUse() const noexcept
{
    // The lower bound of 1 matters to takeVoice, which needs a voice to fall back on when none is
    // free.
    return std::clamp (maxVoices.load(), 1, (int)voices.size());
}

void Sampler::noteAdded (juce::MPENote note)
{
    if (stopVoicesRequested)
        return;

    // Starts the ambience hold time again from zero.
    samplesSinceLastNote = 0;
    auto& voice = takeVoice();

    auto scaled = scaleNoteVelocity (note);
    const auto retune = tuningManager.retuningInSemitones (note.initialNote, note.midiChannel);
    scaled.retune = (float)retune;
    const auto glideStart =
        portamentoManager.getGlideStartPitch (note.initialNote, retune, glideTime.load());

    // The growing number marks the order of the notes, which is how takeVoice finds the oldest
    // one.
    ++noteOnCounter;
    voice.note = scaled;
    voice.currentNote = scaled;
    voice.noteOnIndex = noteOnCounter;

    startLayers (voice, scaled, retune, glideStart);
    // Comes last because it takes its note from the first active voice and does nothing while
    // there is none.
    startAmbienceIfNecessary();
}

// Returns the first free voice in use, or else takes over the one with the lowest noteOnIndex: of
// 41, 38 and 45 it is the second. Its players are asked to fade, not to cut, so the voice goes
// back to the caller while old sound may still be ending in it.
Voice& Sampler::takeVoice()
{
    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
        if (voices[i]->isFree())
            return *voices[i];

    size_t oldest = 0;
    for (size_t i = 1; i < count; ++i)
        if (voices[i]->noteOnIndex < voices[oldest]->noteOnIndex)
            oldest = i;
    voices[oldest]->stopPlayers (false);
    return *voices[oldest];
}

// Gives each matching layer at most one player of the voice. Layers of type noteOff are set up
// here as well, at key press, and get their note-off later through releasePlayers.
void Sampler::startLayers (Voice& voice, const RetunedMPENote& note, double retune,
                           float glideStart)
{
    constexpr float nextGroupScoreMargin = 0.14f;
    const auto& state = mappingManager.audioState;
    // Brings the 14-bit velocity to the range 0 to 1, the scale minVelocityThreshold is compared
    // on: 8192 becomes about 0.5.
    const auto velocity = (float)note.noteOnVelocity.as14BitInt() / 16383.0f;
    // The cast drops the fraction, so note 60 retuned by -0.3 looks for sounds at 59.
    const auto pitch = (int)(retune + note.initialNote);
    const auto toneBias = (float)tone.load();

    for (size_t i = 0; i < state.layers.size(); ++i)
    {
        const auto& layer = state.layers[i];
        if (layer.type != LayerType::noteOn && layer.type != LayerType::noteOff)
            continue;
        if (layer.minVelocityThreshold > velocity || layer.noteGroups.empty())
            continue;

        const auto group = (size_t)chooseGroup (layer, (int)i);
        auto best = layer.noteGroups[group].getBestSound (pitch, toneBias, velocity);
        if (! best)
            continue;
        // The following group may take over even with a somewhat higher score, which varies the
        // choice where both fit about equally. With 0.50 in the chosen group, 0.60 in the next one
        // is taken and 0.70 is not. The last group has no successor and keeps its own sound.
        if (group + 1 < layer.noteGroups.size())
            if (auto next = layer.noteGroups[group + 1].getBestSound (pitch, toneBias, velocity))
                if (next->second < best->second + nextGroupScoreMargin)
                    best = std::move (next);

        // A voice that was taken over may still have players fading, so only a free one is used;
        // when none is left, the layer stays silent for this note.
        if (auto* player = voice.findFreePlayer())
        {
            player->setSoundPoint (best->first, layer, state, note, glideStart);
            player->noteOn (note);
        }
    }
}

int Sampler::chooseGroup (const Layer& layer, int layerIndex)
{
    const auto numGroups = (int)layer.noteGroups.size();
    // With one group there is nothing to choose, and the layer's counter is not moved. Otherwise
    // mode 0 takes the groups in turn, with a counter for each layer, and other modes draw one at
    // random.
    if (numGroups < 2)
        return 0;
    if (layer.groupMode == 0)
        return cycleCounters.nextGroup (layerIndex, numGroups);
    return EngineRandom::forNoteGroups().nextInt (numGroups);
}

void Sampler::noteReleased (juce::MPENote note)
{
    if (stopVoicesRequested)
        return;

    const auto scaled = scaleNoteVelocity (note);
    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
    {
        auto& voice = *voices[i];
        // Compared with voice.note, which is written when the note starts, not with currentNote.
        // JUCE builds the ID from channel and key, so a key struck twice matches both voices and
        // the loop goes on after a hit.
        if (voice.note.noteID != scaled.noteID)
            continue;

        // While the pedal is down the voice is only marked as sustained; pedalReleased looks for
        // that mark and does the release.
        if (pedalDown)
        {
            auto sustained = voice.currentNote;
            sustained.keyState = juce::MPENote::sustained;
            voice.noteChanged (sustained);
            continue;
        }

        // A voice that never played has JUCE's default channel 0 and is passed over. One that is
        // already off, such as an earlier strike of the same key still ringing out, is not
        // released again.
        const auto& current = voice.currentNote;
        if (current.midiChannel < 1 || current.midiChannel > 16 || current.initialNote >= 128 ||
            current.keyState == juce::MPENote::off || scaled.keyState == juce::MPENote::sustained)
            continue;
        voice.currentNote.keyState = scaled.keyState;
        releasePlayers (voice, scaled);
    }
}

void Sampler::releasePlayers (Voice& voice, const RetunedMPENote& note)
{
    for (auto& player : voice.players)
    {
        if (! player->isActive())
            continue;
        const auto* layer = player->getLayer();
        // A started release sound is what this key release was meant to bring about, so it plays
        // to its end and is not sent another note-off.
        if (layer != nullptr && layer->type == LayerType::noteOff && player->isStarted())
            continue;
        player->noteOff (note);
    }
}

void Sampler::notePitchbendChanged (juce::MPENote note) { passChangedNote (note); }

void Sampler::noteKeyStateChanged (juce::MPENote note) { passChangedNote (note); }

void Sampler::passChangedNote (const juce::MPENote& note)
{
    if (stopVoicesRequested)
        return;

    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
    {
        auto& voice = *voices[i];
        // Matched by key number alone: a change for key 60 reaches each voice in use that last
        // held 60, whatever its channel.
        if (voice.currentNote.initialNote != note.initialNote)
            continue;
        auto changed = scaleNoteVelocity (note);
        changed.retune = 0.0f;
        voice.noteChanged (changed);
    }
}

// With immediately set, the stand-alone players are reset even when idle; otherwise only active
// ones are asked to fade. The voices get the same choice through stopPlayers.
void Sampler::stopAllVoices (bool immediately)
{
    const auto stop = [immediately] (SoundPointPlayer& player)
    {
        if (immediately)
            player.reset();
        else if (player.isActive())
            player.stopGently();
    };

    const auto count = (size_t)getNumVoicesInUse();
    for (size_t i = 0; i < count; ++i)
        voices[i]->stopPlayers (immediately);
    forEachStandAlonePlayer (stop);
}

//==============================================================================
void Sampler::startAmbienceIfNecessary()
{
    // Ambience needs a sounding note to start from. The check also covers the call from
    // dataLoaded, which lets ambience begin late, under a note already playing, when its sound
    // finishes loading.
    if (activeVoices.empty())
        return;

    RetunedMPENote note;
    const auto& firstVoice = **activeVoices.begin();
    if (! firstVoice.players.empty())
        note = firstVoice.players.front()->getNote();

    const auto& state = mappingManager.audioState;
    // Only the first layer indices have ambience players; later ambience layers are skipped.
    const auto numLayers = std::min (state.layers.size(), ambiencePlayers.size());
    for (size_t i = 0; i < numLayers; ++i)
    {
        const auto& layer = state.layers[i];
        auto& player = *ambiencePlayers[i];
        if (layer.type != LayerType::noteOn1)
            continue;
        // Ambience that is playing and not yet released carries on under further notes and does
        // not begin again with each one.
        if (player.isActive() && player.getNote().keyState != juce::MPENote::off)
            continue;
        if (layer.noteGroups.empty() || layer.noteGroups[0].soundPoints.empty())
            continue;

        const auto& sound = layer.noteGroups[0].soundPoints[0];
        if (sound.soundData == nullptr || ! sound.soundData->isLoaded())
            continue;

        // A player still fading with the same sound keeps it and only gets the new note-on. The
        // order of the tests matters: soundPoint is read only once the player is known to be
        // active.
        if (! player.isActive() || player.soundPoint->soundID != sound.soundID)
            player.setSoundPoint (sound, layer, state, note, -1.0f);
        player.noteOn (note);
    }
}

void Sampler::dataLoaded (SoundData&)
{
    // Keeps the start of the ambience from running alongside renderBlock, which holds the same
    // lock.
    const juce::ScopedLock lock (noteStateLock);
    startAmbienceIfNecessary();
}

// Carries a new mapping's settings into sounds that are already playing. Only active voices and
// the ambience players are updated; pedal players and extraPlayer go on with what they were
// started with.
void Sampler::mappingStateUpdate (MappingLoadJob& job)
{
    for (auto* voice : activeVoices)
        for (auto& player : voice->players)
            updatePlayerInfo (*player, job.state);
    for (auto& player : ambiencePlayers)
        updatePlayerInfo (*player, job.state);
}

namespace
{
// ID and file must both agree before a playing sound is treated as the same one. The exact path
// comparison comes first, and letter case is ignored only when it fails.
bool isSameSound (const SoundPoint& a, const SoundPoint& b) noexcept
{
    if (a.soundID != b.soundID)
        return false;
    const auto& fileA = a.soundInfo->sourceFile.getFullPathName();
    const auto& fileB = b.soundInfo->sourceFile.getFullPathName();
    return fileA == fileB || fileA.equalsIgnoreCase (fileB);
}

const SoundPoint* findSound (const Layer& layer, const SoundPoint& sound) noexcept
{
    for (const auto& group : layer.noteGroups)
        for (const auto& point : group.soundPoints)
            if (isSameSound (point, sound))
                return &point;
    return nullptr;
}
} // namespace

// Looks for the playing sound in the new layers and takes over their settings without restarting
// it. The walk does not stop at the first match, so when several layers hold the sound, the last
// of them decides.
void Sampler::updatePlayerInfo (NoteSoundPlayer& player, const MappingState& state)
{
    if (! player.isActive())
        return;

    bool matched = false;
    for (const auto& layer : state.layers)
    {
        const auto* match = findSound (layer, *player.soundPoint);
        if (match == nullptr)
            continue;
        matched = true;

        player.updateLayer (layer, state);
        // Works on a copy in which only note, level and detune change, so the rest of the point,
        // its loaded data included, stays as the player had it.
        auto updated = *player.soundPoint;
        updated.pointMidiNote = match->pointMidiNote;
        updated.playbackLevelDb = match->playbackLevelDb;
        if (updated.soundInfo->detuneSemitones != match->soundInfo->detuneSemitones)
        {
            auto withNewDetune = *updated.soundInfo;
            withNewDetune.detuneSemitones = match->soundInfo->detuneSemitones;
            // Sharing the new mapping's description costs nothing; only a sound whose other
            // settings changed too needs a description of its own.
            if (withNewDetune == *match->soundInfo)
                updated.soundInfo = match->soundInfo;
            else
                updated.soundInfo = withNewDetune;
        }
        // The point it replaces may hold the last reference to the old description: it goes
        // to the manager's timer, like every point a player lets go.
        mappingManager.retire ({std::exchange (player.soundPoint, std::move (updated)), {}, {}});
        // Called after the new point is in place, so the player works from the updated values.
        player.refresh();
    }

    const auto* layer = player.getLayer();
    // Ambience that the new mapping no longer contains is released here, since it could otherwise
    // hold on for as long as notes keep coming. Sounds of other layer types are left to end by
    // themselves.
    if (! matched && layer != nullptr && layer->type == LayerType::noteOn1)
    {
        auto note = player.getNote();
        note.keyState = juce::MPENote::off;
        player.noteOff (note);
    }
}

//==============================================================================
void Sampler::setMaxVoices (int count)
{
    count = std::clamp (count, 1, limits::maxVoices);
    // A count still waiting for silence is the one to compare with: 64, 32, then 64 again
    // before a block ends must end at 64.
    const auto current = maxVoicesChangePending ? pendingMaxVoices.load() : maxVoices.load();
    if (count == current)
        return;

    if (realtime)
    {
        // The count is stored before the flag, so a renderer that sees the flag also finds the new
        // count.
        pendingMaxVoices = count;
        maxVoicesChangePending = true;
        stopVoicesRequested = true;
        return;
    }
    stopVoicesImmediately = false;
    maxVoices = count;
    // Nothing would release the voices above the count any more.
    releaseVoicesAboveCount = true;
}

void Sampler::updateMPEConfiguration()
{
    const juce::ScopedLock lock (noteStateLock);
    if (mpeEnabled)
    {
        juce::MPEZoneLayout layout;
        // A lower zone with 15 member channels takes channel 1 as its master and 2 to 16 for
        // notes. A bend on a member channel then moves only the last note played there.
        layout.setLowerZone (15, perNotePitchBendRange, pitchBendRange);
        setZoneLayout (layout);
        setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
        return;
    }

    // Enabling legacy mode in JUCE sets its own default channel and bend ranges, so it has to come
    // before the settings below. Range ends are exclusive: channel 0 stands for 1 to 16, and
    // channel 5 gives the range 5 to 6, which holds 5 alone.
    if (! isLegacyModeEnabled())
        enableLegacyMode();
    setLegacyModeChannelRange (midiChannel == 0 ? juce::Range<int> (1, 17)
                                                : juce::Range<int> (midiChannel, midiChannel + 1));
    setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
    setLegacyModePitchbendRange (pitchBendRange);
}

SegmentCurve Sampler::copyVelocityCurve() const
{
    const juce::ScopedLock lock (noteStateLock);
    return velocityCurve;
}

void Sampler::makeCycleCountersFor (int numLayers)
{
    // Checked before locking, so a mapping whose layers already have counters does not have to
    // wait for the renderer.
    if (cycleCounters.covers (numLayers))
        return;
    const juce::ScopedLock lock (noteStateLock);
    cycleCounters.makeCountersFor (numLayers);
}

void Sampler::setVelocityCurve (SegmentCurve curve)
{
    {
        const juce::ScopedLock lock (noteStateLock);
        std::swap (velocityCurve, curve);
    }
    // curve now holds the old segments, freed here outside the lock.
}

namespace
{
// JUCE's own test for the message thread locks a mutex.
bool onMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr &&
           messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace

void Sampler::loadMapping (const MappingLoadJob& job)
{
    // A job queued from another thread is not recorded here.
    if (job.prepareNow || onMessageThread())
        recordCurrentJob (job);

    // Offline no stop is asked for, so none may be left to cut the next one hard.
    if (job.stopVoicesOnLoad && realtime)
    {
        // The manner of the stop is set before the request, because takeHandOvers reads it as soon
        // as it sees the request; the other way round, the voices could fade where a hard stop was
        // wanted.
        stopVoicesImmediately = true;
        stopVoicesRequested = true;
    }

    if (! job.prepareNow)
    {
        mappingManager.loader.queueJob (job);
        return;
    }

    auto prepared = job;
    // Prepared on the calling thread before any lock is taken, so the renderer is held up only for
    // the short publishing step.
    prepared.state = mappingManager.loader.prepareState (job, true);
    publishNow (prepared);
}

void Sampler::publishNow (MappingLoadJob& job)
{
    const juce::ScopedLock lock (noteStateLock);
    mappingManager.loadInternal (job);
}

void Sampler::loadFileBackedMapping (const FileBackedMappingLoadJob& job)
{
    currentFileBackedJob = job;
    loadMapping (job);
}

void Sampler::resetMapping()
{
    loadMapping (MappingLoadJob ({}, MappingState ({}, "init"), true, true));
    currentFileBackedJob.reset();
    // Handed over directly, not through loadMapping, so this empty job is not recorded as the
    // current one. The pool is reset last, after the empty mapping has been passed on.
    MappingLoadJob empty ({}, MappingState ({}, {}), true, false);
    publishNow (empty);
    mappingManager.pool.reset();
}

std::optional<MappingLoadJob> Sampler::getCurrentJob() const
{
    // A lock of its own, so asking for the current job does not wait for a block to finish
    // rendering.
    const std::scoped_lock guard (currentJobLock);
    return currentJob;
}

void Sampler::recordCurrentJob (const MappingLoadJob& job)
{
    const std::scoped_lock guard (currentJobLock);
    // Jobs can arrive out of order, and the highest sequence wins: with 8 recorded, a late 7 is
    // ignored. An equal number replaces, so the same job can be recorded again.
    if (! currentJob.has_value() || currentJob->sequence <= job.sequence)
        currentJob = job;
}

void Sampler::setRealtime (bool realtimeWanted)
{
    // forceSync overrides a wish for real time. The mode is then passed to the players' streamers
    // and to the pool's loader, which uses its thread only in real time.
    const auto mode = realtimeWanted && ! forceSync;
    if (mode == realtime)
        return;
    realtime = mode;
    updatePlayerStreamingModes (mode);
    mappingManager.pool.loader.useThread = mode;
}

void Sampler::updatePlayerStreamingModes (bool nowRealtime) noexcept
{
    forEachPlayer ([nowRealtime] (SoundPointPlayer& player)
                   { player.getStreamer().setRealtime (nowRealtime); });
}

void Sampler::preparePlayers (int blockSize, unsigned numChannels)
{
    // Covers the whole pool, not just the voices in use, so raising the voice count later finds
    // them prepared. setPlayersSampleRate does the same.
    for (auto& voice : voices)
        voice->prepareToPlay (blockSize, numChannels);
    forEachStandAlonePlayer ([&] (SoundPointPlayer& player)
                             { player.prepareToPlay (blockSize, numChannels); });
}

void Sampler::setPlayersSampleRate (double sampleRate)
{
    for (auto& voice : voices)
        voice->setPlaybackSampleRate (sampleRate);
    forEachStandAlonePlayer ([sampleRate] (SoundPointPlayer& player)
                             { player.setPlaybackSampleRate (sampleRate); });
}
} // namespace sampler2
