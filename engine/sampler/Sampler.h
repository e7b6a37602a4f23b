#pragma once

#include "engine/common/EngineLimits.h"
#include "engine/sampler/CycleCounters.h"
#include "engine/loading/FileBackedMappingLoadJob.h"
#include "engine/sampler/FixedMPEInstrument.h"
#include "engine/loading/MappingLoadJob.h"
#include "engine/loading/MappingManager.h"
#include "engine/players/NoteSoundPlayer.h"
#include "engine/sampler/PortamentoManager.h"
#include "engine/players/RetunedMPENote.h"
#include "engine/players/RotatingSoundPlayer.h"
#include "engine/model/SegmentCurve.h"
#include "engine/streaming/StreamJobWorker.h"
#include "engine/tuning/TuningManager.h"
#include "engine/players/Voice.h"
#include "engine/sampler/VoiceStateManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sampler2
{
namespace limits
{
constexpr int maxVoices = 128;
constexpr int numLayerPlayers = 8; // ambience and pedal players: one per layer index 0 to 7
} // namespace limits

namespace detail
{
/** Built before the synthesiser base, which takes the instrument in its constructor. */
struct SamplerInstrument
{
    FixedMPEInstrument mpeInstrument{
        juce::MPEZoneLayout (juce::MPEZone (juce::MPEZone::Type::lower, 15))};
};
} // namespace detail

/** The voice engine. Every engine object holds a reference to it and reads its settings and
    shared scratch buffer directly.

    Settings written on the message thread and read on the audio, stream and load threads are
    atomics; a request that carries a value stores the value before the flag that announces it.
*/
class Sampler : private detail::SamplerInstrument,
                public juce::MPESynthesiserBase,
                private MappingManager::Listener
{
  public:
    explicit Sampler (bool unused = false);
    ~Sampler() override;

    //==============================================================================
    // The audio thread's block

    /** Audio thread: one whole block, as the processor renders it. Holds the note-state lock
        throughout, hands every MIDI event to handleMidiEvent and renders the stretches between
        events with renderNextSubBlock (32 samples at least, except the first). */
    void renderBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi);

    /** Audio thread, under the note-state lock: takes over what other threads handed over
        (channel gains, tuning, mappings, stop and voice-count requests), renders every
        sounding player and copies the mix into output when anything sounded. */
    void renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample,
                             int numSamples) override;
    using juce::MPESynthesiserBase::renderNextSubBlock;

    //==============================================================================
    // MIDI and notes: audio thread, under the note-state lock

    /** Takes a free voice (or steals the one whose note started first) and starts the note's
        sound in every key layer, then the ambience. Ignored while a stop is pending. */
    void noteAdded (juce::MPENote note) override;

    /** Releases the voices of the note, or marks them sustained while the pedal is down. */
    void noteReleased (juce::MPENote note) override;

    /** Both hand the changed note to the voices that play its note number. */
    void notePitchbendChanged (juce::MPENote note) override;
    void noteKeyStateChanged (juce::MPENote note) override;

    /** The note with its velocities through the sampler's curve and the mapping's. */
    RetunedMPENote scaleNoteVelocity (juce::MPENote note) const noexcept;

    /** Stops every player: reset at once, or faded out (40 ms) where a started sound's data is
        loaded and reset otherwise. */
    void stopAllVoices (bool immediately);

    /** Starts the ambience layers' sounds when a voice plays and they are not sounding. Under
        the note-state lock. */
    void startAmbienceIfNecessary();

    /** Audio thread: moves a sounding player over to the same sound in a new mapping (its
        layer, pitch, level and detune); an ambience sound missing from it is released. */
    void updatePlayerInfo (NoteSoundPlayer& player, const MappingState& state);

    /** Audio thread, under the note-state lock. While a stop is pending, note-ons are dropped;
        every other message still reaches the pedal state, the MPE instrument and the keyboard
        state, so a pedal-up or note-off sent then is not lost (it starts no pedal sound).
        Allocates nothing: the instrument keeps its notes in storage sized beforehand. */
    void handleMidiEvent (const juce::MidiMessage& message) override;

    /** Held by the processor for each whole block and by the threads that may start sounds.
        JUCE 7's own note-state lock is private, so the sampler keeps this one. */
    juce::CriticalSection& getNoteStateLock() noexcept { return noteStateLock; }

    /** Not the audio thread: a copy of velocityCurve taken under the note-state lock, which
        every replacement of the curve holds. Allocates. */
    SegmentCurve copyVelocityCurve() const;

    /** While the host prepares (no block runs): every note released when the rate changes,
        the base's update, then every player's rate and the portamento settle window. */
    void setCurrentPlaybackSampleRate (double sampleRate) override;

    //==============================================================================
    // Requests from other threads, served by the next sub-block

    /** Any thread: the next sub-block stops every voice (fading them unless
        stopVoicesImmediately is set); note-ons are dropped until a sub-block renders nothing. */
    void requestStopOfAllVoices() noexcept { stopVoicesRequested = true; }

    /** Message thread: how many voices to use, kept within 1 to 128. In real time every voice
        is stopped first and the count taken at the first silence; offline it is taken at
        once, and the voices above it are released at the next sub-block. */
    void setMaxVoices (int count);

    /** Message thread: the next silent sub-block reloads every pooled sound. */
    void requestReloadOfAllSounds() noexcept { reloadSoundsRequested = true; }

    /** Not the audio thread: makes curve the velocity curve of the notes that start from now
        on. The swap holds the note-state lock and allocates nothing; the old curve is freed
        after the lock is let go. */
    void setVelocityCurve (SegmentCurve curve);

    /** Message thread: puts the MPE instrument into MPE mode (a lower zone of 15 member
        channels with perNotePitchBendRange and pitchBendRange) or legacy mode (midiChannel,
        0 for all sixteen, with pitchBendRange). Every call releases every note. Takes the
        note-state lock; requests no stop itself. */
    void updateMPEConfiguration();

    //==============================================================================
    // The MPE instrument's configuration. The base's own versions of these reach JUCE's
    // non-virtual members, which the sampler's instrument does not use, so these hide them.

    juce::MPEZoneLayout getZoneLayout() const noexcept { return mpeInstrument.getZoneLayout(); }
    void setZoneLayout (juce::MPEZoneLayout layout) { mpeInstrument.setZoneLayout (layout); }
    void enableLegacyMode (int pitchbendRange = 2,
                           juce::Range<int> channelRange = juce::Range<int> (1, 17))
    {
        mpeInstrument.enableLegacyMode (pitchbendRange, channelRange);
    }
    bool isLegacyModeEnabled() const noexcept { return mpeInstrument.isLegacyModeEnabled(); }
    juce::Range<int> getLegacyModeChannelRange() const noexcept
    {
        return mpeInstrument.getLegacyModeChannelRange();
    }
    void setLegacyModeChannelRange (juce::Range<int> range)
    {
        mpeInstrument.setLegacyModeChannelRange (range);
    }
    int getLegacyModePitchbendRange() const noexcept
    {
        return mpeInstrument.getLegacyModePitchbendRange();
    }
    void setLegacyModePitchbendRange (int range)
    {
        mpeInstrument.setLegacyModePitchbendRange (range);
    }
    void setPressureTrackingMode (TrackingMode mode)
    {
        mpeInstrument.setPressureTrackingMode (mode);
    }
    void setPitchbendTrackingMode (TrackingMode mode)
    {
        mpeInstrument.setPitchbendTrackingMode (mode);
    }
    void setTimbreTrackingMode (TrackingMode mode) { mpeInstrument.setTimbreTrackingMode (mode); }

    //==============================================================================
    // Mapping hand-over

    /** Message thread, or the audio thread before it renders (never with prepareNow). Records
        the job as the current one; on another thread than the message thread (the audio thread
        loading a preset's mapping) the loader's next tick does, and the call takes no lock and
        allocates nothing. A job with stopVoicesOnLoad asks for a hard stop of every
        voice (requested only in real time). A plain job goes to the loader and is published at
        the first sub-block after the loader's next tick. A job with prepareNow is prepared
        here, its preloads read, and published before this returns. Exceptions of the
        preparation reach the caller before anything is published. */
    void loadMapping (const MappingLoadJob& job);

    /** Message thread: records the job as the current file-backed one, then loadMapping. */
    void loadFileBackedMapping (const FileBackedMappingLoadJob& job);

    /** Message thread: publishes an empty mapping named "init", forgets the file-backed job,
        publishes an empty mapping with an empty name and resets the pool, all before it
        returns. */
    void resetMapping();

    std::optional<MappingLoadJob> getCurrentJob() const;

    /** Not the audio thread: the job becomes the current one unless a newer one is. The loader
        records the jobs that the audio thread queued. */
    void recordCurrentJob (const MappingLoadJob& job);

    /** Message thread only. */
    const std::optional<FileBackedMappingLoadJob>& getCurrentFileBackedJob() const noexcept
    {
        return currentFileBackedJob;
    }

    //==============================================================================
    // Streaming mode

    /** Audio thread only, at the start of every block: the mode becomes realtimeWanted unless
        forceSync is set. Never starts, stops or waits for a thread; the stream worker follows
        realtime on its next pass. */
    void setRealtime (bool realtimeWanted);

    /** Any thread: stored for the audio thread's next setRealtime, which switches the players.
        From now on the stream worker's passes run no streamer; wait for one of its passes
        (streamJobWorker.waitForPass) to know that none is running any more. */
    void setForceSync (bool shouldForceSync) noexcept { forceSync = shouldForceSync; }

  private:
    // First, so it outlives everything that may take it while being destroyed.
    juce::CriticalSection noteStateLock;

  public:
    //==============================================================================
    /** Every player streams on the audio thread from the next block on, and the worker is
        idle meanwhile. Built before the worker, which reads it at every pass. */
    std::atomic<bool> forceSync{false};

    /** Runs from construction to destruction; every player's streamer registers with it. */
    StreamJobWorker streamJobWorker{forceSync};

    // Settings. Every player reads them each block: they start a cache line of their own,
    // apart from the worker's pass counts just above.
    alignas (64) std::atomic<int> interpolationQuality{1};
    std::atomic<float> compressorAmount{0.0f};
    std::atomic<int> pitchBendRange{2};
    std::atomic<int> perNotePitchBendRange{48};
    std::atomic<bool> mpeEnabled{false};
    std::atomic<int> streamJobSize{8192};
    std::atomic<int> preloadSize{10000};
    std::atomic<float> maxRepitch{36.0f};
    moodycamel::ReaderWriterQueue<std::pair<int, float>, 512> channelGainQueue{127};
    float channelGains[limits::maxSourceChannels];
    juce::AudioBuffer<float> workBuffer;
    SegmentCurve velocityCurve;
    std::atomic<int> tone{0};
    std::atomic<bool> realtime{true}; // written by setRealtime only; other threads read it
    std::atomic<float> ambienceHoldTime{3.0f};
    std::atomic<float> glideTime{0.0f};

    /** Legacy mode's MIDI channel, 0 for all sixteen. Message thread only. */
    int midiChannel = 0;

    /** The sustain pedal as the sampler last saw it. Audio thread only. */
    bool pedalDown = false;

    /** Owns the sound-data pool with its load thread and the mapping loader. */
    MappingManager mappingManager;

    /** Counters of the layers that take their groups or pedal sounds in turn. */
    CycleCounters cycleCounters;

    /** Any thread but the audio thread: makes the cycle counters of a mapping's layers before
        the mapping can reach the audio thread. */
    void makeCycleCountersFor (int numLayers);

    /** Every player renders into it; sized by the host's preparation to the output's channels
        and more samples than any block. */
    juce::AudioBuffer<float> mixBuffer;

    /** Counts the notes started; a voice records the count at its note's start. */
    int noteOnCounter = 0;

    std::atomic<bool> maxVoicesChangePending{false};
    std::atomic<int> pendingMaxVoices{0};
    /** Every pooled sound is reloaded at the next silent sub-block. */
    std::atomic<bool> reloadSoundsRequested{false};
    /** The next sub-block stops every voice; while set, note-ons are dropped. */
    std::atomic<bool> stopVoicesRequested{false};
    /** The requested stop cuts the players instead of fading them. Set by a load that stops
        voices; that stop takes it, and any later stop fades. */
    std::atomic<bool> stopVoicesImmediately{false};
    /** The requested stop has run. Audio thread only. */
    bool voicesStopped = false;
    /** Samples rendered with no active voice since the last note start. Audio thread only. */
    int samplesSinceLastNote = 0;
    /** How many of the voices are used, 1 to 128. */
    std::atomic<int> maxVoices{limits::maxVoices};

    VoiceStateManager voiceStateManager;
    PortamentoManager portamentoManager;
    TuningManager tuningManager;

    //==============================================================================
    // Voices and players, all built with the sampler; a note never creates one.

    std::vector<std::unique_ptr<Voice>> voices;
    /** One per layer index, for ambience layers; no voice owns them. */
    std::vector<std::unique_ptr<NoteSoundPlayer>> ambiencePlayers;
    /** One per layer index, for the sounds of the pedal going down and coming up. */
    std::vector<std::unique_ptr<RotatingSoundPlayer>> sustainOnPlayers;
    std::vector<std::unique_ptr<RotatingSoundPlayer>> sustainOffPlayers;
    /** Rendered while it holds a sound and stopped with the voices; nothing starts it. */
    std::unique_ptr<SoundPointPlayer> extraPlayer;
    /** Set whenever any player takes a sound; cleared by a block that finds every stand-alone
        player idle. Most blocks then skip those players: touching their scattered objects
        after the wait between blocks costs more than rendering a voice. */
    bool standAlonePlayersMayBeActive = true;
    /** The voices with at least one playing player, kept by the voices' player callbacks. */
    FixedPointerSet<Voice, limits::maxVoices> activeVoices;

    /** Calls fn with every player of the sampler: every voice's (in use or not), the ambience
        players, both players of every pedal player and the extra player. */
    template <typename Fn> void forEachPlayer (Fn&& fn)
    {
        for (auto& voice : voices)
            for (auto& player : voice->players)
                fn (static_cast<SoundPointPlayer&> (*player));
        forEachStandAlonePlayer (fn);
    }

    /** The same for the players no voice owns: ambience, pedal and extra players. */
    template <typename Fn> void forEachStandAlonePlayer (Fn&& fn)
    {
        for (auto& player : ambiencePlayers)
            fn (static_cast<SoundPointPlayer&> (*player));
        for (auto* pedalPlayers : {&sustainOnPlayers, &sustainOffPlayers})
            for (auto& rotating : *pedalPlayers)
                for (auto& player : rotating->players)
                    fn (*player);
        fn (*extraPlayer);
    }

    /** While the host prepares: every player, for blocks of up to blockSize samples on
        numChannels output channels. */
    void preparePlayers (int blockSize, unsigned numChannels);

    /** While the host prepares: every voice's and player's sample rate. */
    void setPlayersSampleRate (double sampleRate);

  private:
    /** The sub-block's hand-overs from other threads, before anything renders. */
    void takeHandOvers();

    /** What a silent sub-block does: MIDI is accepted again, and a waiting voice count and
        reload of all sounds are applied. */
    void applyRequestsAtSilence();

    /** The pedal's state from controller 64; returns whether it changed. */
    bool updatePedal (const juce::MidiMessage& message) noexcept;
    void pedalPressed();
    void pedalReleased();
    /** Plays the next sound of every layer of the type on its pedal player, cutting the sounds
        of the other pedal players short when one starts. */
    void playPedalLayers (LayerType type,
                          std::vector<std::unique_ptr<RotatingSoundPlayer>>& players,
                          std::vector<std::unique_ptr<RotatingSoundPlayer>>& otherPlayers);

    /** The first free voice among those in use, or the one whose note started first, let go. */
    Voice& takeVoice();
    void startLayers (Voice& voice, const RetunedMPENote& note, double retune, float glideStart);
    int chooseGroup (const Layer& layer, int layerIndex);
    int getNumVoicesInUse() const noexcept;

    /** Key-up for every sounding player of the voice, with the note's key state. A release
        sound already ringing is left alone: another note-off would attack it again. */
    static void releasePlayers (Voice& voice, const RetunedMPENote& note);
    /** To every voice in use playing the note's number (channel and id are not compared). */
    void passChangedNote (const juce::MPENote& note);

    /** Steps 6 to 10 of a sub-block: voices, ambience, pedal and extra players into the mix;
        returns whether anything sounded. */
    bool renderPlayers (int startSample, int numSamples);
    /** The ambience, pedal and extra players into the mix: whether any sounded. Clears
        standAlonePlayersMayBeActive when none holds a sound any more. */
    bool renderStandAlonePlayers (int startSample, int numSamples);
    void releaseAmbienceAfterHoldTime (int numSamples);
    void takeVoiceSnapshot();
    void releaseVoicesAboveCountIfAsked();

    void mappingStateUpdate (MappingLoadJob& job) override;
    void dataLoaded (SoundData& data) override;

    /** Where every player of every voice (in use or not), of the ambience and of the pedal
        layers writes the mode into its streamer and sets its samplesSinceRun to its
        streamJobSize, so a synchronous player streams at its next block. */
    void updatePlayerStreamingModes (bool nowRealtime) noexcept;

    void publishNow (MappingLoadJob& job);

    // Offline, a lowered voice count releases the voices above it at the next sub-block.
    std::atomic<bool> releaseVoicesAboveCount{false};

    std::optional<FileBackedMappingLoadJob> currentFileBackedJob;
    mutable std::mutex currentJobLock;
    std::optional<MappingLoadJob> currentJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};
} // namespace sampler2
