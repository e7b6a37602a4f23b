/*
 * Runs the voices, layer players and mapping of the sampler, and carries changes from other
 * threads into rendering. Rendering and direct mapping changes exclude each other through
 * noteStateLock. Requests made elsewhere wait in queues and flags: takeHandOvers collects gains,
 * tuning and prepared mappings at the start of a sub-block, and applyRequestsAtSilence carries out
 * voice limit changes and sound reloads. A mapping is either queued for the loader or prepared and
 * published by the calling thread.
 */
#include "engine/Sampler.h"

#include <algorithm>

namespace sampler2
{
Sampler::Sampler (bool) : mappingManager (*this)
{
    streamJobWorker.startThread (juce::Thread::Priority::high);

    // Voices are made up to the hard limit at once, so a later change of maxVoices is only a new
    // number and needs no allocation.
    voices.reserve (limits::maxVoices);
    for (int i = 0; i < limits::maxVoices; ++i)
        voices.push_back (
            std::make_unique<Voice> (*this, mappingManager, workBuffer, cycleCounters));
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
    // In real time the sampler starts with a stop pending, so handleMidiEvent drops note-ons until
    // applyRequestsAtSilence clears it.
    stopVoicesRequested = realtime.load();
    maxVoices = limits::maxVoices;
    mappingManager.start();
}

// The worker is stopped here because members are destroyed after this body, and its jobs must not
// outlive them.
Sampler::~Sampler() { streamJobWorker.stop(); }

//==============================================================================
void Sampler::renderBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi)
{
    // Held for the whole block, while the base class alternates between handleMidiEvent and
    // renderNextSubBlock, so publishNow and updateMPEConfiguration take effect between blocks.
    const juce::ScopedLock lock (noteStateLock);
    renderNextBlock (output, midi, 0, output.getNumSamples());
}

void Sampler::renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    takeHandOvers();

    // The host sizes both buffers past any block; nothing is rendered beyond them.
    const auto numRendered = std::min ({numSamples, output.getNumSamples() - startSample,
                                        mixBuffer.getNumSamples() - startSample});
    bool anythingRendered = false;
    // A start at or past the end of either buffer makes numRendered zero or negative. With
    // 512-sample buffers, a start of 480 and 64 samples asked for, 32 are left.
    if (startSample >= 0 && numRendered > 0)
    {
        for (int channel = 0; channel < mixBuffer.getNumChannels(); ++channel)
            mixBuffer.clear (channel, startSample, numRendered);
    }

    if (anythingRendered)
    {
        const auto numChannels = std::min (mixBuffer.getNumChannels(), output.getNumChannels());
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, startSample, mixBuffer, channel, startSample, numRendered);
        voiceStateManager.clearSnapshotPushed();
    }
    else
    {
        applyRequestsAtSilence();
    }

    // Advances by the samples asked for, not those that fitted, so glides keep to the host's time.
    portamentoManager.advance (numSamples);
}

void Sampler::takeHandOvers()
{
    std::pair<int, float> channelGain;
    // Empties the queue, so the last gain sent for a channel wins; the range check keeps a bad
    // channel from writing outside channelGains.
    while (channelGainQueue.try_dequeue (channelGain))
        if (channelGain.first >= 0 && channelGain.first < limits::maxSourceChannels)
            channelGains[channelGain.first] = channelGain.second;

    tuningManager.installPendingTuning();
    mappingManager.applyPreparedJobs();

    if (stopVoicesRequested && ! voicesStopped)
        voicesStopped = true;
}

void Sampler::applyRequestsAtSilence()
{
    // Cleared before the voice limit is handled, because that step may raise stopVoicesRequested
    // again and the new request must survive.
    stopVoicesRequested = false;
    voicesStopped = false;

    if (maxVoicesChangePending.exchange (false))
    {
        stopVoicesImmediately = false;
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
    // While a stop is pending, note-ons reach neither the instrument nor keyboardState. Note-offs
    // and pedal messages still pass, so held notes can end; JUCE counts a note-on of velocity 0 as
    // a note-off.
    const bool stopPending = stopVoicesRequested;
    if (stopPending && message.isNoteOn())
        return;

    updatePedal (message);

    if (message.isAllNotesOff())
        stopVoicesRequested = true;

    instrument.processNextMidiEvent (message);
    portamentoManager.keyboardState.processMidiMessage (message);
}

// Returns true only when the pedal changes state: controller 64 values of 70, 90 and 20 give true,
// false and true.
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

void Sampler::setCurrentPlaybackSampleRate (double sampleRate)
{
    const juce::ScopedLock lock (noteStateLock);
    MPESynthesiserBase::setCurrentPlaybackSampleRate (sampleRate);
    portamentoManager.setSampleRate (sampleRate);
}

//==============================================================================
void Sampler::setMaxVoices (int count)
{
    count = std::clamp (count, 1, limits::maxVoices);
    if (count == maxVoices)
        return;

    if (realtime)
    {
        // The count is stored before its flag, so when applyRequestsAtSilence sees the flag the
        // new count is there to read.
        pendingMaxVoices = count;
        maxVoicesChangePending = true;
        stopVoicesRequested = true;
        return;
    }
    stopVoicesImmediately = false;
    maxVoices = count;
}

void Sampler::updateMPEConfiguration()
{
    const juce::ScopedLock lock (noteStateLock);
    if (mpeEnabled)
    {
        // Fifteen member channels make channel 1 the master and 2 to 16 the note channels.
        juce::MPEZoneLayout layout;
        layout.setLowerZone (15, perNotePitchBendRange, pitchBendRange);
        setZoneLayout (layout);
        setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
        return;
    }

    // Enabling legacy mode sets default ranges, so it has to come before the channel and pitch
    // bend ranges below. juce::Range leaves out its end: 1 to 17 means all 16 channels, and
    // midiChannel 5 gives 5 to 6.
    if (! isLegacyModeEnabled())
        enableLegacyMode();
    setLegacyModeChannelRange (midiChannel == 0 ? juce::Range<int> (1, 17)
                                                : juce::Range<int> (midiChannel, midiChannel + 1));
    setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
    setLegacyModePitchbendRange (pitchBendRange);
}

void Sampler::makeCycleCountersFor (int numLayers)
{
    // Checked before locking, so a call that needs no new counters doesn't hold up rendering.
    if (cycleCounters.covers (numLayers))
        return;
    const juce::ScopedLock lock (noteStateLock);
    cycleCounters.makeCountersFor (numLayers);
}

void Sampler::loadMapping (const MappingLoadJob& job)
{
    {
        // This separate lock covers only the copy, so getCurrentJob doesn't wait for a block to
        // render.
        const std::scoped_lock guard (currentJobLock);
        currentJob = job;
    }

    if (job.stopVoicesOnLoad)
    {
        stopVoicesImmediately = true;
        if (realtime)
            stopVoicesRequested = true;
    }

    if (! job.prepareNow)
    {
        mappingManager.loader.queueJob (job);
        return;
    }

    // The job is const, so a copy receives the prepared state. Preparing happens before publishNow
    // takes noteStateLock, which keeps the slow part from blocking the renderer.
    auto prepared = job;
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
    MappingLoadJob empty ({}, MappingState ({}, {}), true, false);
    // Calling publishNow directly leaves currentJob alone, so getCurrentJob goes on reporting the
    // "init" job.
    publishNow (empty);
    mappingManager.pool.reset();
}

std::optional<MappingLoadJob> Sampler::getCurrentJob() const
{
    const std::scoped_lock guard (currentJobLock);
    return currentJob;
}

void Sampler::setRealtime (bool realtimeWanted)
{
    // forceSync overrides the wish for real time, and the early return below then leaves streamers
    // and loader as they are.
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
    for (auto& voice : voices)
        voice->prepareToPlay (blockSize, numChannels);
    // Voices prepare their own players, so only the players outside them are visited here;
    // setPlayersSampleRate divides the work likewise.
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
