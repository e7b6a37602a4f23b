// How MIDI reaches the sampler: the MPE instrument's two modes, what a pending stop drops and
// what it lets through, and the requests that the sub-blocks serve.
#include "engine/sampler/Sampler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sampler2;

namespace
{
/** A sampler that records which notes the MPE instrument reports, then handles them itself. */
struct RecordingSampler : Sampler
{
    // Plain copies taken at the moment of the callback, so a recorded event keeps the channel,
    // bend and key state the note had then, whatever happens to the note later.
    struct Event
    {
        char kind; // 'a'dded, 'r'eleased, 'b'end, 'k'ey state
        int channel;
        int note;
        double bendSemitones;
        int keyState;
    };

    // Each override logs first and then calls the base class. Without the forwarded call the
    // sampler would start, release or bend nothing, and the tests would check a log with no
    // playing behind it.
    void noteAdded (juce::MPENote note) override
    {
        record ('a', note);
        Sampler::noteAdded (note);
    }
    void noteReleased (juce::MPENote note) override
    {
        record ('r', note);
        Sampler::noteReleased (note);
    }
    void notePitchbendChanged (juce::MPENote note) override
    {
        record ('b', note);
        Sampler::notePitchbendChanged (note);
    }
    void noteKeyStateChanged (juce::MPENote note) override
    {
        record ('k', note);
        Sampler::noteKeyStateChanged (note);
    }

    // The bend stored is the note's total, per-note and master bend together, which is why the MPE
    // test can check sums such as 12 - 3.
    void record (char kind, const juce::MPENote& note)
    {
        events.push_back ({kind, note.midiChannel, note.initialNote, note.totalPitchbendInSemitones,
                           (int)note.keyState});
    }

    std::vector<char> kinds() const
    {
        std::vector<char> k;
        for (const auto& e : events)
            k.push_back (e.kind);
        return k;
    }

    // Grows with each callback until a test or configure() clears it, so clear it after any set-up
    // notes whose events should not count.
    std::vector<Event> events;
};

/** A sampler as the host leaves it before the first block: prepared, offline so nothing waits
    for a thread, and with the constructor's stop served by one silent sub-block. */
struct SamplerMidi : ::testing::Test
{
    void SetUp() override
    {
        sampler.setCurrentPlaybackSampleRate (44100.0);
        sampler.setRealtime (false);
        sampler.mixBuffer.setSize (2, 64 * 32 + 2);
        // Without this sub-block the constructor's stop would still be pending and the first
        // note-ons of the tests would be dropped. The assertion after it ends the test early if
        // the stop was not served.
        render();
        ASSERT_FALSE (sampler.stopVoicesRequested.load());
    }

    // Hands the message over directly, with no MIDI buffer or timestamp, so it takes effect
    // between two render() calls. The note-state lock is held for the call, as in render().
    void send (const juce::MidiMessage& message)
    {
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        sampler.handleMidiEvent (message);
    }

    // The output buffer holds 64 samples and writing starts at 0, so numSamples must not exceed
    // 64.
    void render (int numSamples = 64)
    {
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        sampler.renderNextSubBlock (output, 0, numSamples);
    }

    // The settings are plain fields that count only once updateMPEConfiguration() applies them, so
    // they are set first. Applying them releases held notes, and clearing the log last keeps those
    // releases out of a test's events.
    void configure (bool mpe, int channel, int bendRange = 2, int perNoteRange = 48)
    {
        sampler.mpeEnabled = mpe;
        sampler.midiChannel = channel;
        sampler.pitchBendRange = bendRange;
        sampler.perNotePitchBendRange = perNoteRange;
        sampler.updateMPEConfiguration();
        sampler.events.clear();
    }

    static juce::MidiMessage bend (int channel, float fraction) // -1 to 1
    {
        // The wheel is a 14-bit value centred on 8192: 0.5 gives 12288 and -1 gives 0. A fraction
        // of 1 would give 16384, one past the top, so it is limited to 16383.
        return juce::MidiMessage::pitchWheel (
            channel, juce::jlimit (0, 16383, 8192 + (int)(fraction * 8192)));
    }

    RecordingSampler sampler;
    juce::AudioBuffer<float> output{2, 64};
};
} // namespace

TEST_F (SamplerMidi, UntilConfiguredTheInstrumentUsesJucesLowerZone)
{
    RecordingSampler fresh;
    EXPECT_FALSE (fresh.isLegacyModeEnabled());
    const auto lower = fresh.getZoneLayout().getLowerZone();
    EXPECT_EQ (lower.numMemberChannels, 15);
    EXPECT_EQ (lower.perNotePitchbendRange, 48);
    EXPECT_EQ (lower.masterPitchbendRange, 2);
}

TEST_F (SamplerMidi, LegacyModeOnAllChannelsTakesNotesOnEveryChannel)
{
    configure (false, 0, 7);
    EXPECT_TRUE (sampler.isLegacyModeEnabled());
    // The end of a juce::Range is exclusive, so 1 to 17 means channels 1 to 16. Channel 0 in the
    // settings stands for all of them.
    EXPECT_EQ (sampler.getLegacyModeChannelRange(), juce::Range<int> (1, 17));
    EXPECT_EQ (sampler.getLegacyModePitchbendRange(), 7);

    for (int channel : {1, 9, 16})
        send (juce::MidiMessage::noteOn (channel, 60, (juce::uint8)100));
    ASSERT_EQ (sampler.events.size(), 3u);
    EXPECT_EQ (sampler.events[2].channel, 16);
}

TEST_F (SamplerMidi, LegacyModeOnOneChannelIgnoresTheOthers)
{
    configure (false, 5);
    EXPECT_EQ (sampler.getLegacyModeChannelRange(), juce::Range<int> (5, 6));
    send (juce::MidiMessage::noteOn (3, 60, (juce::uint8)100));
    send (juce::MidiMessage::noteOn (5, 62, (juce::uint8)100));
    ASSERT_EQ (sampler.events.size(), 1u);
    EXPECT_EQ (sampler.events[0].note, 62);
}

TEST_F (SamplerMidi, LegacyPitchBendMovesEveryNoteOfTheChannelByTheBendRange)
{
    configure (false, 0, 12);
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    send (juce::MidiMessage::noteOn (1, 64, (juce::uint8)100));
    // The control note: it sits on another channel, so the bend on channel 1 must not report it.
    send (juce::MidiMessage::noteOn (2, 67, (juce::uint8)100));
    sampler.events.clear();

    send (bend (1, 0.5f));
    ASSERT_EQ (sampler.kinds(), (std::vector<char>{'b', 'b'}));
    for (const auto& e : sampler.events)
    {
        EXPECT_EQ (e.channel, 1);
        // Half of the 12-semitone range. The wheel has 8191 steps above its centre and the bend
        // uses 4096 of them, slightly more than half, hence the tolerance.
        EXPECT_NEAR (e.bendSemitones, 6.0, 0.01);
    }
}

TEST_F (SamplerMidi, MpeModeUsesMemberChannelsWithTheirOwnBendRanges)
{
    configure (true, 0, 3, 24);
    EXPECT_FALSE (sampler.isLegacyModeEnabled());
    const auto lower = sampler.getZoneLayout().getLowerZone();
    EXPECT_EQ (lower.numMemberChannels, 15);
    EXPECT_EQ (lower.perNotePitchbendRange, 24);
    EXPECT_EQ (lower.masterPitchbendRange, 3);

    // Channels 2 and 16 are the first and last of the 15 member channels; channel 1 is the zone's
    // master.
    send (juce::MidiMessage::noteOn (2, 60, (juce::uint8)100));
    send (juce::MidiMessage::noteOn (16, 64, (juce::uint8)100));
    ASSERT_EQ (sampler.events.size(), 2u);
    EXPECT_EQ (sampler.events[0].channel, 2);
    EXPECT_EQ (sampler.events[1].channel, 16);
    sampler.events.clear();

    // A member channel's bend moves its own note by the per-note range; the master channel's
    // moves every note by the master range.
    send (bend (2, 0.5f));
    ASSERT_EQ (sampler.events.size(), 1u);
    EXPECT_EQ (sampler.events[0].note, 60);
    EXPECT_NEAR (sampler.events[0].bendSemitones, 12.0, 0.01);
    sampler.events.clear();

    send (bend (1, -1.0f));
    ASSERT_EQ (sampler.events.size(), 2u);
    // Note 60 still carries its own 12 semitones from the bend before, so the master's full
    // downward bend leaves it at 9. Note 64 had no bend of its own and lands at -3.
    for (const auto& e : sampler.events)
        EXPECT_NEAR (e.bendSemitones, e.note == 60 ? 12.0 - 3.0 : -3.0, 0.01);
}

TEST_F (SamplerMidi, SwitchingFromMpeToLegacyEndsWithTheSetBendRange)
{
    configure (true, 0, 5);
    configure (false, 0, 5);
    EXPECT_TRUE (sampler.isLegacyModeEnabled());
    // 5 differs from the default range of 2, so a switch that fell back to the default would fail
    // here.
    EXPECT_EQ (sampler.getLegacyModePitchbendRange(), 5);
}

TEST_F (SamplerMidi, EveryConfigurationReleasesTheHeldNotes)
{
    configure (false, 0);
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    sampler.events.clear();
    sampler.updateMPEConfiguration();
    EXPECT_EQ (sampler.kinds(), (std::vector<char>{'r'}));

    // A second configuration with nothing held reports nothing, which shows that the release above
    // came from the held note and not from configuring as such.
    sampler.events.clear();
    sampler.updateMPEConfiguration();
    EXPECT_TRUE (sampler.events.empty());
}

TEST_F (SamplerMidi, ANewSampleRateReleasesTheHeldNotes)
{
    configure (false, 0);
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    send (juce::MidiMessage::noteOn (2, 62, (juce::uint8)100));
    sampler.events.clear();

    // The rate SetUp() already set: no change, so the held notes stay. Only the different rate
    // below releases them.
    sampler.setCurrentPlaybackSampleRate (44100.0);
    EXPECT_TRUE (sampler.events.empty());
    sampler.setCurrentPlaybackSampleRate (48000.0);
    EXPECT_EQ (sampler.kinds(), (std::vector<char>{'r', 'r'}));
    EXPECT_EQ (sampler.getSampleRate(), 48000.0);

    // Released for good: their note-offs find nothing.
    sampler.events.clear();
    send (juce::MidiMessage::noteOff (1, 60));
    EXPECT_TRUE (sampler.events.empty());
}

TEST_F (SamplerMidi, APendingStopDropsNoteOnsEverywhere)
{
    configure (false, 0);
    sampler.requestStopOfAllVoices();
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    EXPECT_TRUE (sampler.events.empty());
    // The dropped note-on must not reach the portamento's key state either, or the key would count
    // as held although no note was added.
    EXPECT_FALSE (sampler.portamentoManager.keyboardState.isHeld (60));

    render();
    EXPECT_FALSE (sampler.stopVoicesRequested.load());
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    EXPECT_EQ (sampler.kinds(), (std::vector<char>{'a'}));
    EXPECT_TRUE (sampler.portamentoManager.keyboardState.isHeld (60));
}

TEST_F (SamplerMidi, APedalUpAndNoteOffSentDuringAStopAreNotLost)
{
    configure (false, 0);
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    send (juce::MidiMessage::controllerEvent (1, 64, 127));
    ASSERT_TRUE (sampler.pedalDown);

    sampler.requestStopOfAllVoices();
    send (juce::MidiMessage::noteOff (1, 60));
    send (juce::MidiMessage::controllerEvent (1, 64, 0));
    EXPECT_FALSE (sampler.pedalDown);
    EXPECT_FALSE (sampler.portamentoManager.keyboardState.isHeld (60));

    // The instrument heard both: the key went up under the pedal, then the pedal let it go.
    sampler.events.clear();
    // Serves the stop first; otherwise the note-on below would be dropped.
    render();
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    send (juce::MidiMessage::noteOff (1, 60));
    // If the instrument still believed the pedal was down, the note-off would only change the key
    // state to sustained and log 'k' instead of 'r'.
    EXPECT_EQ (sampler.kinds(), (std::vector<char>{'a', 'r'}));
}

TEST_F (SamplerMidi, OnlyAChangeOfThePedalCounts)
{
    // Controller 64 counts as down from a value of 64, so 64 and 63 test both sides of the limit.
    // The pedal is one state for all channels: pressed on channel 3, it is let go on channel 1.
    send (juce::MidiMessage::controllerEvent (3, 64, 64));
    EXPECT_TRUE (sampler.pedalDown);
    send (juce::MidiMessage::controllerEvent (1, 64, 127));
    EXPECT_TRUE (sampler.pedalDown);
    send (juce::MidiMessage::controllerEvent (1, 64, 63));
    EXPECT_FALSE (sampler.pedalDown);
}

TEST_F (SamplerMidi, AllNotesOffRequestsAStopOnAnyChannel)
{
    send (juce::MidiMessage::allNotesOff (9));
    EXPECT_TRUE (sampler.stopVoicesRequested.load());
    render();
    EXPECT_FALSE (sampler.stopVoicesRequested.load());
}

//==============================================================================
TEST_F (SamplerMidi, InRealTimeANewVoiceCountWaitsForSilenceBehindAStop)
{
    sampler.setRealtime (true);
    sampler.setMaxVoices (8);
    // The old count stays in force until a sub-block finds the voices silent; only the stop is
    // visible at once.
    EXPECT_EQ (sampler.maxVoices.load(), 128);
    EXPECT_TRUE (sampler.stopVoicesRequested.load());

    render();
    EXPECT_EQ (sampler.maxVoices.load(), 8);
    EXPECT_FALSE (sampler.stopVoicesImmediately.load());
    // A second stop, served at once on the silent voices.
    EXPECT_TRUE (sampler.stopVoicesRequested.load());
    render();
    EXPECT_FALSE (sampler.stopVoicesRequested.load());
}

TEST_F (SamplerMidi, InRealTimeTheLastOfSeveralCountsAskedForBeforeSilenceIsTaken)
{
    sampler.setRealtime (true);
    sampler.setMaxVoices (64);
    render();
    ASSERT_EQ (sampler.maxVoices.load(), 64);
    // The first sub-block takes the count and raises another stop. This one serves that stop, so
    // the steps below start with nothing pending.
    render();

    // 32 then 64 again before a block ends: the count goes back to 64, not 32.
    sampler.setMaxVoices (32);
    sampler.setMaxVoices (64);
    render();
    render();
    EXPECT_EQ (sampler.maxVoices.load(), 64);

    sampler.setMaxVoices (32);
    sampler.setMaxVoices (64);
    sampler.setMaxVoices (16);
    render();
    EXPECT_EQ (sampler.maxVoices.load(), 16);
}

TEST_F (SamplerMidi, OfflineANewVoiceCountTakesEffectAtOnce)
{
    // Set by hand to show that the offline path clears the flag itself, without a sub-block being
    // rendered.
    sampler.stopVoicesImmediately = true;
    sampler.setMaxVoices (8);
    EXPECT_EQ (sampler.maxVoices.load(), 8);
    EXPECT_FALSE (sampler.stopVoicesRequested.load());
    EXPECT_FALSE (sampler.stopVoicesImmediately.load());
}

TEST_F (SamplerMidi, TheVoiceCountStaysWithinOneAndTheVoicePool)
{
    // SetUp() left the sampler offline, so each count can be read back right after it is set.
    // Requests are limited to 1 to 128: 500 becomes 128, and 0 and -3 become 1.
    for (const auto& [asked, used] : {std::pair{500, 128}, {0, 1}, {-3, 1}, {64, 64}})
    {
        sampler.setMaxVoices (asked);
        EXPECT_EQ (sampler.maxVoices.load(), used) << asked;
    }
}

TEST_F (SamplerMidi, ChannelGainsAreTakenAtTheNextSubBlockAndBadChannelsIgnored)
{
    sampler.channelGainQueue.enqueue ({1, 0.5f});
    sampler.channelGainQueue.enqueue ({1, 0.25f});
    sampler.channelGainQueue.enqueue ({10, 9.0f});
    sampler.channelGainQueue.enqueue ({-1, 9.0f});
    // Queued gains change nothing until a sub-block empties the queue. It is served in order, so
    // the later 0.25 for channel 1 replaces 0.5.
    EXPECT_EQ (sampler.channelGains[1], 1.0f);
    render();
    EXPECT_EQ (sampler.channelGains[1], 0.25f);
    EXPECT_EQ (sampler.channelGains[0], 1.0f);
}

TEST_F (SamplerMidi, KeyEventsSettleForPortamentoAfterTheWindow)
{
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    const auto settle = sampler.portamentoManager.settleWindow;
    // 0.12 s at 44100 Hz, so the number depends on the sample rate set in SetUp().
    EXPECT_EQ (settle, 5292);
    // Checks before each sub-block, at 0, 64 and so on up to 5248 samples after the note, the last
    // multiple of 64 inside the window. The loop leaves 5312 samples rendered, just past 5292, and
    // the extra render() after it allows one sub-block for the key to settle.
    for (int rendered = 0; rendered <= settle; rendered += 64)
    {
        EXPECT_TRUE (sampler.portamentoManager.settledNotes.empty());
        render();
    }
    render();
    EXPECT_TRUE (sampler.portamentoManager.settledNotes.contains (60));
}
