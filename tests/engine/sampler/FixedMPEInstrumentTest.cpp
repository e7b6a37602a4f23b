// The fixed-storage MPE instrument against JUCE's own: the same steps (MIDI, configuration
// changes) go to both, and every listener call, with every field of its note, and the notes
// they hold afterwards must be the same. Hand-written sequences cover each rule; a few thousand
// random ones, seeded, cover their mixtures in the sampler's legacy and MPE set-ups.
#include "engine/sampler/FixedMPEInstrument.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using sampler2::FixedMPEInstrument;

namespace
{
//==============================================================================
// What a listener was told

struct Call
{
    // stateOf uses further letters for what it reads back: 'n' a held note, 'i' a note found by
    // its ID, 'o' the most recent note other than the newest, 'm' a channel's most recent note,
    // 'Z' a zone and 'L' the legacy settings.
    char kind = '?'; // 'a'dded, 'r'eleased, 'b'end, 'p'ressure, 't'imbre, 'k'ey state, 'z'one
    int noteID = 0, channel = 0, note = 0, keyState = 0;
    // MPE values are kept as 14-bit integers from 0 to 16383, with 8192 as the centre, so a
    // difference of one step counts.
    int onVelocity = 0, offVelocity = 0, bend = 0, pressure = 0, initialTimbre = 0, timbre = 0;
    double totalBend = 0.0;
    int listener = 0;

    // Compares every field, and a field added later joins in by itself. totalBend has no
    // tolerance: both instruments must arrive at exactly the same double.
    bool operator== (const Call&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Call& c)
{
    out << c.kind << "#" << c.listener;
    // A layout change carries no note, so its note fields would be printed as meaningless zeros.
    if (c.kind != 'z')
        out << "(id " << c.noteID << " ch " << c.channel << " n " << c.note << " key " << c.keyState
            << " vel " << c.onVelocity << "/" << c.offVelocity << " bend " << c.bend << " pr "
            << c.pressure << " tb " << c.initialTimbre << "/" << c.timbre << " total "
            << c.totalBend << ")";
    return out;
}

Call callOf (char kind, const juce::MPENote& n, int listener = 0)
{
    // The values follow the order in which Call declares its fields. Nearly all are ints, so a
    // swapped pair would still compile and would mislabel the failure text.
    return {kind,
            n.noteID,
            n.midiChannel,
            n.initialNote,
            (int)n.keyState,
            n.noteOnVelocity.as14BitInt(),
            n.noteOffVelocity.as14BitInt(),
            n.pitchbend.as14BitInt(),
            n.pressure.as14BitInt(),
            n.initialTimbre.as14BitInt(),
            n.timbre.as14BitInt(),
            n.totalPitchbendInSemitones,
            listener};
}

// An inactive zone still counts its master channel as used, so isUsing alone is not enough. With a
// lower zone of 7 members, channels 1 to 8 are on an active zone and channel 16 is not, though the
// empty upper zone claims it.
bool isOnActiveZone (const juce::MPEZoneLayout& layout, int channel)
{
    for (const auto& zone : {layout.getLowerZone(), layout.getUpperZone()})
        if (zone.isActive() && zone.isUsing (channel))
            return true;
    return false;
}

/** Records every call into a log shared by all listeners of one instrument. */
class Recorder : public juce::MPEInstrument::Listener
{
  public:
    // The log is held by reference and has to outlive the recorder. The tag tells apart listeners
    // that write to the same log, so the order in which they are told can be compared too.
    explicit Recorder (std::vector<Call>& l, int tag = 0) : log (l), listener (tag) {}

    void noteAdded (juce::MPENote n) override { add ('a', n); }
    void noteReleased (juce::MPENote n) override { add ('r', n); }
    void notePitchbendChanged (juce::MPENote n) override { add ('b', n); }
    void notePressureChanged (juce::MPENote n) override { add ('p', n); }
    void noteTimbreChanged (juce::MPENote n) override { add ('t', n); }
    void noteKeyStateChanged (juce::MPENote n) override { add ('k', n); }
    void zoneLayoutChanged() override
    {
        Call c;
        c.kind = 'z';
        c.listener = listener;
        log.push_back (c);
    }

  private:
    void add (char kind, const juce::MPENote& n) { log.push_back (callOf (kind, n, listener)); }

    std::vector<Call>& log;
    int listener;
};

/** The notes an instrument holds and its configuration, as calls, so they compare alike. */
template <typename Instrument> std::vector<Call> stateOf (const Instrument& instrument)
{
    const auto numNotes = instrument.getNumPlayingNotes();
    std::vector<Call> state;
    // Room for the whole result: one entry per note, then at most 2 for the newest, 16 for the
    // channels, 2 for the zones and 1 for the legacy settings, 21 in all.
    state.reserve ((size_t)(2 * numNotes + 24));
    // Channels count from 1 to 16, so index 0 stays unused.
    std::array<bool, 17> channelHasNotes{};
    for (int i = 0; i < numNotes; ++i)
    {
        const auto n = instrument.getNote (i);
        state.push_back (callOf ('n', n));
        channelHasNotes[n.midiChannel] = true;
    }
    // With no notes there is no newest one, and numNotes - 1 would be -1.
    if (numNotes > 0)
    {
        const auto newest = instrument.getNote (numNotes - 1);
        // Looks the newest note up by its ID, so the lookup is compared as well as the list. A
        // wrong match shows up as a different 'i' entry even when the 'n' entries agree.
        state.push_back (callOf ('i', instrument.getNoteWithID (newest.noteID)));
        // When the newest note is the only one there is no other, and the invalid result is left
        // out.
        if (const auto other = instrument.getMostRecentNoteOtherThan (newest); other.isValid())
            state.push_back (callOf ('o', other));
    }
    // An invalid note's total bend is left unset, so only valid ones are compared.
    for (int channel = 1; channel <= 16; ++channel)
        if (channelHasNotes[(size_t)channel])
            if (const auto recent = instrument.getMostRecentNote (channel); recent.isValid())
                state.push_back (callOf ('m', recent));

    const auto layout = instrument.getZoneLayout();
    for (const auto& zone : {layout.getLowerZone(), layout.getUpperZone()})
    {
        Call c;
        c.kind = 'Z';
        // Zones borrow the note fields: channel holds the number of member channels, bend the
        // per-note range and pressure the master range. Read a 'Z' entry in a failure text that
        // way.
        c.channel = zone.numMemberChannels;
        c.bend = zone.perNotePitchbendRange;
        c.pressure = zone.masterPitchbendRange;
        state.push_back (c);
    }
    Call legacy;
    legacy.kind = 'L';
    legacy.keyState = instrument.isLegacyModeEnabled() ? 1 : 0;
    legacy.channel = instrument.getLegacyModeChannelRange().getStart();
    // The end is exclusive, so a range over all sixteen channels is listed as 1 and 17.
    legacy.note = instrument.getLegacyModeChannelRange().getEnd();
    legacy.bend = instrument.getLegacyModePitchbendRange();
    state.push_back (legacy);
    return state;
}

//==============================================================================
// Steps

/** One thing done to both instruments. The action is a generic lambda, so each instrument is
    called through its own type (the fixed one hides JUCE's non-virtual members). */
struct Step
{
    std::string description;
    // One function for each instrument type: calling the fixed instrument through a
    // juce::MPEInstrument reference would reach JUCE's own non-virtual members and test JUCE
    // against itself.
    std::function<void (juce::MPEInstrument&)> onJuce;
    std::function<void (FixedMPEInstrument&)> onFixed;
    // Set by midi alone. startsANoteOnNoZone reads it to decide whether a step is left out; other
    // steps leave it empty and are run.
    std::optional<juce::MidiMessage> message;
};

template <typename Fn> Step step (std::string description, Fn fn)
{
    // The same lambda is stored twice, and each std::function calls it with its own instrument
    // type. Steps run long after they are made, so an action must capture by value; a reference to
    // the maker's arguments would dangle.
    return {std::move (description), fn, fn, {}};
}

Step midi (const juce::MidiMessage& message)
{
    auto s = step (message.getDescription().toStdString(),
                   [message] (auto& i) { i.processNextMidiEvent (message); });
    s.message = message;
    return s;
}

/** In MPE mode JUCE takes a note on the master channel of a zone without member channels, but
    asserts and leaves the note's total bend unset; ours gives it none
    (FixedMPEInstrument.ANoteOnNoZonesChannelIsUnbent). Such note-ons go to neither. */
bool startsANoteOnNoZone (const Step& s, const juce::MPEInstrument& instrument)
{
    // isNoteOn is false for a velocity of zero, so such a message, which acts as a note-off, still
    // goes to both instruments.
    if (! s.message || ! s.message->isNoteOn() || instrument.isLegacyModeEnabled())
        return false;
    const auto channel = s.message->getChannel();
    // After zones (0, 0), note-ons on channels 1 and 16 are held back, as the empty zones still
    // claim them as master channels. One on channel 2 is sent, since no zone uses it and both
    // instruments have to ignore it.
    return instrument.isUsingChannel (channel) &&
           ! isOnActiveZone (instrument.getZoneLayout(), channel);
}

/** What the sampler's updateMPEConfiguration does to its instrument. */
Step samplerConfiguration (bool mpe, int channel, int bendRange, int perNoteRange = 48)
{
    std::ostringstream text;
    text << "sampler configuration mpe " << mpe << " channel " << channel << " bend " << bendRange
         << " per note " << perNoteRange;
    return step (text.str(),
                 [=] (auto& i)
                 {
                     if (mpe)
                     {
                         juce::MPEZoneLayout layout;
                         // Fifteen member channels, 2 to 16, with channel 1 as master. The bend
                         // range passed in becomes the master's, while notes on member channels
                         // bend by perNoteRange.
                         layout.setLowerZone (15, perNoteRange, bendRange);
                         i.setZoneLayout (layout);
                         i.setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
                         // The legacy settings below must not follow, or they would switch the
                         // instrument straight back.
                         return;
                     }
                     if (! i.isLegacyModeEnabled())
                         i.enableLegacyMode();
                     // Channel 0 stands for all sixteen. Ends are exclusive: 0 gives 1 to 17, and
                     // 5 gives 5 to 6, which is channel 5 alone.
                     i.setLegacyModeChannelRange (channel == 0
                                                      ? juce::Range<int> (1, 17)
                                                      : juce::Range<int> (channel, channel + 1));
                     // In legacy mode a channel's wheel moves every note on it, where the MPE
                     // branch moves just the last one played there. The mode is set in both
                     // branches, as it would otherwise carry over from the configuration before.
                     i.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
                     i.setLegacyModePitchbendRange (bendRange);
                 });
}

Step zones (int lowerMembers, int upperMembers, int perNoteRange = 48, int masterRange = 2)
{
    std::ostringstream text;
    text << "zones " << lowerMembers << "/" << upperMembers;
    return step (text.str(),
                 [=] (auto& i)
                 {
                     juce::MPEZoneLayout layout;
                     // A count of 0 makes a zone inactive. JUCE shrinks the zone set earlier if
                     // the two would overlap, so the order matters for large counts. With 5 and 6
                     // both fit: channels 2 to 6 belong to the lower zone, 10 to 15 to the upper
                     // one, and 7 to 9 to neither.
                     layout.setLowerZone (lowerMembers, perNoteRange, masterRange);
                     layout.setUpperZone (upperMembers, perNoteRange, masterRange);
                     i.setZoneLayout (layout);
                 });
}

// The dimension is 'b' for pitch bend or 'p' for pressure; another letter sets timbre.
Step tracking (char dimension, juce::MPEInstrument::TrackingMode mode)
{
    return step (std::string ("tracking ") + dimension + " " + std::to_string ((int)mode),
                 [=] (auto& i)
                 {
                     if (dimension == 'b')
                         i.setPitchbendTrackingMode (mode);
                     else if (dimension == 'p')
                         i.setPressureTrackingMode (mode);
                     else
                         i.setTimbreTrackingMode (mode);
                 });
}

Step releaseAll()
{
    return step ("release all notes", [] (auto& i) { i.releaseAllNotes(); });
}

juce::MidiMessage on (int channel, int note, int velocity = 100)
{
    // A velocity of 0 makes a message that the instruments take as a note-off.
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8)velocity);
}
juce::MidiMessage off (int channel, int note, int velocity = 0)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8)velocity);
}
juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}
juce::MidiMessage wheel (int channel, int value)
{
    return juce::MidiMessage::pitchWheel (channel, value);
}

/** A registered parameter number's value sent as controllers, with its lower bits or not. */
std::vector<Step> rpn (int channel, int parameter, int value, bool fourteenBit = false)
{
    // Controllers 101 and 100 choose the parameter by its upper and lower seven bits; the value
    // follows. Parameter 0 sets a bend range and 6 the number of a zone's member channels, so rpn
    // (1, 6, 4) gives the lower zone four.
    std::vector<Step> steps;
    for (const auto& [controller, v] :
         std::vector<std::pair<int, int>>{{101, parameter >> 7}, {100, parameter & 127}})
        steps.push_back (midi (cc (channel, controller, v)));
    // The lower bits go out before controller 6, which is the message that completes a value. For
    // 50 in fourteen bits, 38 carries 50 and 6 carries 50 >> 7 = 0. Without the lower bits, 6
    // carries the value itself, which then has to fit into 0 to 127.
    if (fourteenBit)
        steps.push_back (midi (cc (channel, 38, value & 127)));
    steps.push_back (midi (cc (channel, 6, fourteenBit ? value >> 7 : value)));
    return steps;
}

//==============================================================================
// Running both

/** Runs the steps on both instruments, each built as the sampler's base builds its own (a lower
    zone of 15 member channels); stops at the first difference and says where. */
::testing::AssertionResult runBoth (const std::vector<Step>& steps, int numListeners = 1)
{
    const juce::MPEZoneLayout samplerLayout (juce::MPEZone (juce::MPEZone::Type::lower, 15));
    juce::MPEInstrument juceInstrument (samplerLayout);
    FixedMPEInstrument fixedInstrument (samplerLayout);

    std::vector<Call> juceLog, fixedLog;
    // The instruments keep the listeners' addresses, so each recorder has its own allocation: held
    // directly in the vector, recorders would move as it grew.
    std::vector<std::unique_ptr<Recorder>> juceRecorders, fixedRecorders;
    for (int tag = 0; tag < numListeners; ++tag)
    {
        juceRecorders.push_back (std::make_unique<Recorder> (juceLog, tag));
        fixedRecorders.push_back (std::make_unique<Recorder> (fixedLog, tag));
        juceInstrument.addListener (juceRecorders.back().get());
        fixedInstrument.addListener (fixedRecorders.back().get());
    }

    for (size_t i = 0; i < steps.size(); ++i)
    {
        // Asking JUCE's instrument is enough, because an earlier difference in layout or mode
        // would already have ended the run. The step is skipped for both, so they stay alike.
        if (startsANoteOnNoZone (steps[i], juceInstrument))
            continue;
        // Emptied at each step, so that the calls printed for a failure are those of the failing
        // step alone.
        juceLog.clear();
        fixedLog.clear();
        steps[i].onJuce (juceInstrument);
        steps[i].onFixed (fixedInstrument);

        // The state is compared as well as the calls, since a setting such as the bend range or a
        // wrong order of notes may differ without a listener being told.
        const auto juceState = stateOf (juceInstrument);
        const auto fixedState = stateOf (fixedInstrument);
        if (juceLog == fixedLog && juceState == fixedState)
            continue;

        auto failure = ::testing::AssertionFailure();
        failure << "step " << i << " (" << steps[i].description << ") differs\n JUCE calls:";
        for (const auto& c : juceLog)
            failure << " " << c;
        failure << "\n ours:      ";
        for (const auto& c : fixedLog)
            failure << " " << c;
        failure << "\n JUCE notes:";
        for (const auto& c : juceState)
            failure << " " << c;
        failure << "\n ours:      ";
        for (const auto& c : fixedState)
            failure << " " << c;
        // Ends at the first difference: once the instruments differ, later steps would mostly
        // report its consequences.
        return failure;
    }
    return ::testing::AssertionSuccess();
}

std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

//==============================================================================
// Hand-written sequences

struct Sequence
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other names.
    const char* name;
    std::vector<Step> steps;
};

std::vector<Sequence> handWritten()
{
    // Shared by several sequences. Each sequence still starts with a configuration step of its
    // own, because runBoth builds new instruments in the sampler's MPE layout every time.
    const auto legacyAll = samplerConfiguration (false, 0, 2);
    const auto mpe = samplerConfiguration (true, 0, 2, 48);
    // Many sequences repeat a message on purpose, to see that the second one is treated alike. In
    // the first, on (1, 60, 0) ends the note begun with velocity 90, the note-ons for 62 with
    // velocities 50 and 51 each retrigger a sounding note, and the second off (3, 62, 33) finds
    // nothing left to release. To add a rule, add an entry with its own name and begin it with the
    // configuration it needs.
    return {
        {"LegacyNotesOnAndOffWithVelocityZeroAndRetrigger",
         {legacyAll, midi (on (1, 60, 90)), midi (on (3, 62, 10)), midi (on (1, 60, 0)),
          midi (on (3, 62, 50)), midi (on (3, 62, 51)), midi (off (3, 62, 33)),
          midi (off (3, 62, 33)), midi (on (16, 0, 1)), midi (on (16, 127, 127)),
          midi (off (16, 127, 127))}},
        {"LegacyOneChannelIgnoresTheOthers",
         {samplerConfiguration (false, 5, 2), midi (on (5, 60)), midi (on (4, 61)),
          midi (on (6, 62)), midi (wheel (4, 0)), midi (cc (4, 64, 127)), midi (off (5, 60)),
          midi (cc (5, 123, 0))}},
        {"LegacyBendMovesEveryNoteOfTheChannelAndCarriesToNewNotes",
         {samplerConfiguration (false, 0, 7), midi (wheel (1, 12000)), midi (on (1, 60)),
          midi (on (1, 64)), midi (on (2, 64)), midi (wheel (1, 4000)), midi (wheel (1, 4000)),
          midi (wheel (2, 16383)), midi (off (1, 60)), midi (on (1, 67)), midi (wheel (1, 0))}},
        {"LegacySustainAndSostenutoPerChannel",
         {legacyAll, midi (on (1, 60)), midi (cc (1, 64, 127)), midi (on (1, 62)),
          midi (on (2, 64)), midi (off (1, 60)), midi (off (2, 64)), midi (cc (1, 64, 127)),
          midi (off (1, 62)), midi (on (1, 62)), midi (cc (1, 64, 0)), midi (on (1, 65)),
          midi (cc (1, 66, 127)), midi (off (1, 65)), midi (on (1, 66)), midi (cc (1, 66, 0)),
          midi (cc (1, 64, 0)), midi (off (1, 62)), midi (off (1, 66))}},
        {"LegacyAllNotesOffAndResetPerChannel",
         {legacyAll, midi (on (1, 60)), midi (on (2, 61)), midi (on (1, 62)),
          midi (cc (1, 64, 127)), midi (cc (2, 121, 0)), midi (juce::MidiMessage::allNotesOff (1)),
          midi (on (1, 63)), midi (juce::MidiMessage::allSoundOff (1)), midi (off (1, 63))}},
        {"MpeMemberBendsMasterBendAndTheBendRanges",
         {samplerConfiguration (true, 0, 3, 24), midi (wheel (2, 10000)), midi (on (2, 60)),
          midi (on (3, 64)), midi (on (1, 67)), midi (wheel (3, 2000)), midi (wheel (1, 16383)),
          midi (wheel (1, 16383)), midi (on (3, 65)), midi (wheel (3, 9000)), midi (off (3, 65)),
          midi (wheel (3, 100)), midi (off (3, 64)), midi (on (3, 64)), midi (off (2, 60)),
          midi (on (2, 61))}},
        {"MpePressureAndTimbreWithAndWithoutLowerBits",
         {mpe, midi (on (2, 60)), midi (on (2, 62)),
          midi (juce::MidiMessage::channelPressureChange (2, 90)), midi (cc (2, 74, 20)),
          midi (cc (2, 106, 5)), midi (cc (2, 74, 21)), midi (cc (2, 102, 127)),
          midi (cc (2, 70, 3)), midi (cc (1, 74, 90)),
          midi (juce::MidiMessage::channelPressureChange (1, 40)),
          midi (juce::MidiMessage::aftertouchChange (2, 60, 30)), midi (on (1, 50)),
          midi (juce::MidiMessage::aftertouchChange (1, 50, 31)),
          midi (juce::MidiMessage::aftertouchChange (1, 50, 31)), midi (off (2, 62)),
          midi (off (2, 60)), midi (on (2, 60))}},
        {"MpeMasterPedalsHoldTheZoneAndMemberPedalsDoNothing",
         {mpe, midi (on (2, 60)), midi (on (5, 62)), midi (cc (2, 64, 127)), midi (cc (1, 64, 127)),
          midi (on (9, 64)), midi (off (2, 60)), midi (off (9, 64)), midi (cc (1, 64, 127)),
          midi (cc (1, 66, 127)), midi (cc (1, 64, 0)), midi (cc (1, 66, 0)), midi (off (5, 62)),
          midi (cc (1, 66, 127)), midi (on (4, 70)), midi (off (4, 70)), midi (cc (1, 66, 0))}},
        {"MpeAllNotesOffOnlyFromTheMasterChannel",
         {mpe, midi (on (2, 60)), midi (on (3, 61)), midi (on (1, 62)),
          midi (juce::MidiMessage::allNotesOff (2)), midi (cc (3, 121, 0)),
          midi (juce::MidiMessage::allNotesOff (1)), midi (on (2, 60)), midi (cc (1, 121, 0))}},
        {"MpeTwoZonesWithMasterChannelsOneAndSixteen",
         {zones (5, 6, 12, 4), midi (on (2, 60)), midi (on (15, 61)), midi (on (16, 62)),
          midi (on (8, 63)), midi (wheel (16, 0)), midi (wheel (1, 12000)), midi (wheel (15, 3000)),
          midi (cc (16, 64, 127)), midi (off (15, 61)), midi (cc (16, 64, 0)),
          midi (juce::MidiMessage::allNotesOff (16)), midi (juce::MidiMessage::allNotesOff (1))}},
        {"MpeTrackingTheLowestAndHighestNotes",
         {mpe, tracking ('p', juce::MPEInstrument::lowestNoteOnChannel),
          tracking ('t', juce::MPEInstrument::highestNoteOnChannel),
          tracking ('b', juce::MPEInstrument::allNotesOnChannel), midi (on (2, 64)),
          midi (on (2, 60)), midi (on (2, 67)),
          midi (juce::MidiMessage::channelPressureChange (2, 80)), midi (cc (2, 74, 100)),
          midi (wheel (2, 12000)), midi (off (2, 60)),
          midi (juce::MidiMessage::channelPressureChange (2, 81)), midi (off (2, 67)),
          midi (cc (2, 74, 101)), tracking ('p', juce::MPEInstrument::allNotesOnChannel),
          midi (juce::MidiMessage::channelPressureChange (2, 82))}},
        {"ConfigurationChangesReleaseEveryNoteAndTellTheLayout",
         {mpe,
          midi (on (2, 60)),
          midi (on (3, 61)),
          samplerConfiguration (false, 0, 2),
          midi (on (4, 62)),
          samplerConfiguration (false, 0, 2),
          midi (on (4, 62)),
          samplerConfiguration (false, 4, 9),
          samplerConfiguration (true, 0, 9, 30),
          midi (on (2, 60)),
          samplerConfiguration (true, 0, 9, 30),
          midi (on (2, 61)),
          midi (on (3, 62)),
          releaseAll(),
          releaseAll(),
          zones (0, 0),
          midi (on (1, 60)),
          midi (on (16, 60)),
          midi (on (2, 60)),
          midi (off (1, 60)),
          midi (off (16, 60))}},
        {"ConfigurationMessagesChangeTheLayoutWithoutReleasing",
         join (
             {{mpe, midi (on (2, 60)), midi (on (9, 61))},
              rpn (2, 0, 12),
              {midi (wheel (2, 16383))},
              rpn (1, 0, 7),
              {midi (wheel (1, 0))},
              rpn (1, 6, 4),
              {midi (wheel (9, 0)), midi (wheel (1, 16383)), midi (on (5, 62)), midi (off (9, 61))},
              rpn (16, 6, 3),
              {midi (on (14, 63)), midi (wheel (16, 12000))},
              rpn (3, 0, 50, true),
              {midi (wheel (3, 0)), midi (on (3, 64))},
              rpn (1, 6, 15),
              {midi (on (16, 65)), mpe, midi (on (2, 60))}})},
        {"ConfigurationMessagesAreReadInLegacyModeToo",
         join ({{legacyAll, midi (on (1, 60))},
                rpn (1, 6, 7),
                {midi (on (2, 61))},
                rpn (2, 0, 24),
                {midi (wheel (2, 0))},
                {mpe, midi (on (2, 60))},
                {legacyAll},
                {midi (cc (1, 101, 0)), mpe, midi (cc (1, 100, 0)), midi (cc (1, 6, 5)),
                 midi (wheel (1, 0)), midi (on (2, 61)), midi (wheel (1, 16383))}})},
        {"OtherMessagesChangeNothing",
         {legacyAll, midi (on (1, 60)), midi (juce::MidiMessage::programChange (1, 5)),
          midi (cc (1, 7, 100)), midi (cc (1, 1, 64)), midi (juce::MidiMessage::midiClock()),
          midi (juce::MidiMessage::createSysExMessage ("ab", 2)), midi (off (1, 60))}},
    };
}

class HandWritten : public ::testing::TestWithParam<Sequence>
{
};

// runBoth returns an AssertionResult, so a failure prints the step and both logs, not merely
// false.
TEST_P (HandWritten, BothInstrumentsTellTheSame) { EXPECT_TRUE (runBoth (GetParam().steps)); }

INSTANTIATE_TEST_SUITE_P (FixedMPEInstrument, HandWritten, ::testing::ValuesIn (handWritten()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (FixedMPEInstrument, EveryListenerIsToldInJucesOrder)
{
    // Three tagged listeners share each log, so the comparison covers who is told first. The steps
    // give several kinds of call: the pedal changes the key state of note 60, its note-off leaves
    // it sustained, lifting the pedal releases it, and the last step changes the layout.
    EXPECT_TRUE (
        runBoth ({samplerConfiguration (false, 0, 2), midi (on (1, 60)), midi (cc (1, 64, 127)),
                  midi (off (1, 60)), midi (cc (1, 64, 0)), samplerConfiguration (true, 0, 2)},
                 3));
}

//==============================================================================
// Random sequences

/** Steps drawn with weights that keep notes colliding on few channels and note numbers, so
    retriggers, several notes per channel, pedals and resets meet often. */
class RandomSteps
{
  public:
    // The same seed gives the same steps in the same build, so the seed printed by a failing test
    // is enough to repeat it.
    explicit RandomSteps (unsigned seed) : random (seed) {}

    std::vector<Step> make (const Step& configuration)
    {
        std::vector<Step> steps{configuration};
        const auto length = between (20, 250);
        // A roll may add three steps at once, so a sequence can end up to two steps longer than
        // the length drawn.
        while ((int)steps.size() < length)
            add (steps);
        return steps;
    }

  private:
    // Both ends are included, so an index into an array of four is drawn with between (0, 3).
    int between (int low, int high) { return std::uniform_int_distribution (low, high) (random); }
    bool chance (double p) { return std::bernoulli_distribution (p) (random); }

    // Channels 1 to 3 come up in 0.6 + 0.4 * 3 / 16 = 67.5 % of draws, and the other thirteen
    // share the rest.
    int channel() { return chance (0.6) ? between (1, 3) : between (1, 16); }
    // Eight neighbouring notes take about nine draws in ten. Together with the few channels this
    // makes note-offs hit sounding notes and note-ons retrigger them; evenly spread draws would
    // seldom meet.
    int note() { return chance (0.9) ? between (58, 65) : between (0, 127); }
    // The ends 0 and 127 are drawn more often than the values between, a little over one time in
    // ten each. For the pedals, values below 64 mean up and the others down.
    int value7() { return chance (0.2) ? (chance (0.5) ? 0 : 127) : between (0, 127); }

    void add (std::vector<Step>& steps)
    {
        // The limits below add up, so a branch's weight is its limit less the one before, in
        // thousandths: note-offs get 540 - 300 = 240. Note-ons get 300 here and the 85 left over
        // in the last branch. A new kind of step takes its share from the branch after it unless
        // the later limits move too.
        const auto roll = between (0, 999);
        if (roll < 300)
            steps.push_back (midi (on (channel(), note(), chance (0.1) ? 0 : between (1, 127))));
        else if (roll < 540)
            steps.push_back (midi (off (channel(), note(), value7())));
        else if (roll < 620)
            steps.push_back (midi (wheel (channel(), chance (0.2) ? 8192 : between (0, 16383))));
        else if (roll < 660)
            steps.push_back (midi (juce::MidiMessage::channelPressureChange (channel(), value7())));
        else if (roll < 760)
            steps.push_back (midi (cc (channel(), chance (0.7) ? 64 : 66, value7())));
        else if (roll < 810)
        {
            // 70 and 74 carry the upper bits of pressure and timbre, 102 and 106 the lower ones.
            // They are drawn singly, so lower bits may wait through many other steps before an
            // upper value comes.
            const int controllers[] = {70, 74, 102, 106};
            steps.push_back (midi (cc (channel(), controllers[between (0, 3)], value7())));
        }
        else if (roll < 840)
            steps.push_back (
                midi (juce::MidiMessage::aftertouchChange (channel(), note(), value7())));
        else if (roll < 860)
            steps.push_back (midi (cc (channel(), chance (0.5) ? 123 : 121, 0)));
        else if (roll < 880)
        {
            // Some of these should leave the notes as they are. 6, 38, 100 and 101 are pieces of a
            // parameter message; sent alone they leave one half finished, or complete one that an
            // earlier step began.
            const int controllers[] = {1, 7, 11, 120, 6, 38, 100, 101};
            steps.push_back (midi (cc (channel(), controllers[between (0, 7)], value7())));
        }
        else if (roll < 895)
        {
            // Zone or pitch-bend range configuration from the MIDI input.
            const auto rpnSteps = chance (0.5) ? rpn (chance (0.5) ? 1 : 16, 6, between (0, 15))
                                               : rpn (channel(), 0, between (0, 96));
            // The messages go in together, so the parameter is complete. The values drawn reach 96
            // at most and fit the seven bits of controller 6.
            steps.insert (steps.end(), rpnSteps.begin(), rpnSteps.end());
        }
        else if (roll < 905)
            steps.push_back (samplerConfiguration (chance (0.5), chance (0.5) ? 0 : between (1, 16),
                                                   between (0, 24), between (1, 96)));
        else if (roll < 910)
            steps.push_back (releaseAll());
        else if (roll < 915)
        {
            const char dimensions[] = {'b', 'p', 't'};
            // The cast covers JUCE's four tracking modes, numbered 0 to 3.
            steps.push_back (tracking (dimensions[between (0, 2)],
                                       (juce::MPEInstrument::TrackingMode)between (0, 3)));
        }
        else
            steps.push_back (midi (on (channel(), note(), between (1, 127))));
    }

    // All draws come from this one generator, so adding, removing or moving a draw changes what
    // every seed gives from there on.
    std::mt19937 random;
};

struct RandomSetUp
{
    const char* name;
    // Goes in as the first step of each sequence. Later random steps may replace it, so a sequence
    // begun in legacy mode can end in MPE mode, and the other way round.
    Step configuration;
};

class RandomSequences : public ::testing::TestWithParam<RandomSetUp>
{
};

TEST_P (RandomSequences, BothInstrumentsTellTheSame)
{
    constexpr unsigned numSequences = 1000;
    for (unsigned seed = 1; seed <= numSequences; ++seed)
    {
        // A new generator for each seed, so a failing sequence does not depend on the ones before
        // it.
        RandomSteps random (seed);
        const auto result = runBoth (random.make (GetParam().configuration));
        // Stops at the first failing seed; the result adds the step and the calls that differ.
        ASSERT_TRUE (result) << "seed " << seed;
    }
}

// Four set-ups with 1000 seeds each make 4000 sequences.
INSTANTIATE_TEST_SUITE_P (
    FixedMPEInstrument, RandomSequences,
    ::testing::Values (RandomSetUp{"LegacyAllChannels", samplerConfiguration (false, 0, 2)},
                       RandomSetUp{"LegacyOneChannel", samplerConfiguration (false, 2, 12)},
                       RandomSetUp{"Mpe", samplerConfiguration (true, 0, 2, 48)},
                       RandomSetUp{"MpeOtherRanges", samplerConfiguration (true, 0, 12, 24)}),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// What only the fixed instrument promises

TEST (FixedMPEInstrument, HoldsEveryChannelAndNoteAtOnce)
{
    FixedMPEInstrument instrument;
    instrument.enableLegacyMode();
    for (int channel = 1; channel <= 16; ++channel)
        for (int n = 0; n < 128; ++n)
            instrument.processNextMidiEvent (on (channel, n));
    // 16 channels with 128 notes each are 2048 notes, and the instrument must have room for them
    // all.
    EXPECT_EQ (instrument.getNumPlayingNotes(), FixedMPEInstrument::maxNotes);

    // A repeated note-on restarts its note: the newest is last.
    instrument.processNextMidiEvent (on (1, 0, 5));
    // The instrument is full, so the repeated note has to give up its old place before it takes a
    // new one; the count stays the same.
    EXPECT_EQ (instrument.getNumPlayingNotes(), FixedMPEInstrument::maxNotes);
    EXPECT_EQ (instrument.getNote (FixedMPEInstrument::maxNotes - 1).noteOnVelocity.as7BitInt(), 5);
    // Note 0 on channel 1 was the oldest and has moved to the end, so note 1 is now first.
    EXPECT_EQ (instrument.getNote (0).initialNote, 1);
}

TEST (FixedMPEInstrument, IgnoresChannelsAndNotesOutsideMidisRange)
{
    FixedMPEInstrument instrument;
    // Asks for channels 0 to 17, so that it is not the legacy range that keeps out 0 and 17 below.
    instrument.enableLegacyMode (2, {0, 18});
    std::vector<Call> log;
    Recorder recorder (log);
    instrument.addListener (&recorder);

    // Called directly, because a MIDI message has four bits for the channel and seven for the note
    // and cannot carry these values.
    instrument.noteOn (0, 60, juce::MPEValue::maxValue());
    instrument.noteOn (17, 60, juce::MPEValue::maxValue());
    instrument.noteOn (1, 128, juce::MPEValue::maxValue());
    instrument.noteOn (1, -1, juce::MPEValue::maxValue());
    instrument.pitchbend (0, juce::MPEValue::maxValue());
    instrument.sustainPedal (17, true);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (instrument.getNumPlayingNotes(), 0);
}

TEST (FixedMPEInstrument, ANoteOnNoZonesChannelIsUnbent)
{
    // A lower zone of 7: channel 16 is the unused upper zone's master channel, which JUCE still
    // takes notes on, with a total bend it leaves unset.
    juce::MPEZoneLayout layout;
    layout.setLowerZone (7);
    FixedMPEInstrument instrument (layout);
    // Both wheels are pushed to the top before the note starts, so a bend taken from the lower
    // zone's master or from the note's own channel would show in the total.
    instrument.processNextMidiEvent (wheel (1, 16383));
    instrument.processNextMidiEvent (wheel (16, 16383));
    instrument.processNextMidiEvent (on (16, 60));
    ASSERT_EQ (instrument.getNumPlayingNotes(), 1);
    EXPECT_EQ (instrument.getNote (0).totalPitchbendInSemitones, 0.0);
    // The note lies on no active zone, yet its note-off must still find it, or it would sound on.
    instrument.processNextMidiEvent (off (16, 60));
    EXPECT_EQ (instrument.getNumPlayingNotes(), 0);
}

TEST (FixedMPEInstrument, ListenersRegisteredThroughTheBaseAreMovedOver)
{
    FixedMPEInstrument instrument;
    instrument.enableLegacyMode();
    std::vector<Call> log;
    Recorder recorder (log);
    // The cast reaches JUCE's own addListener, which is not virtual, so the recorder lands in the
    // base class's list.
    static_cast<juce::MPEInstrument&> (instrument).addListener (&recorder);
    instrument.addListener (&recorder);

    instrument.processNextMidiEvent (on (1, 60));
    // Registered by both routes, the recorder is told once: the second call moves it over and does
    // not add it twice.
    ASSERT_EQ (log.size(), 1u);
    instrument.removeListener (&recorder);
    instrument.processNextMidiEvent (off (1, 60));
    // One removal is enough, so the note-off adds no call to the log.
    EXPECT_EQ (log.size(), 1u);
}
} // namespace
