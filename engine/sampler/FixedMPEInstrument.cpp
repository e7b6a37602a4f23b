/*
 * Turns a stream of MIDI messages into a list of sounding notes and tells listeners as those notes
 * start, change and end. A message first passes through the zone layout, then goes to a handler
 * for notes, channel values or pedals, which edits the list. The list runs from oldest to newest,
 * and the searches for the latest key depend on that order. Tables per channel remember the last
 * bend, pressure, timbre and sustain pedal state, so a later note can start from them. The private
 * helpers that search or edit the list take no lock: their callers must hold it.
 */
#include "engine/sampler/FixedMPEInstrument.h"

#include <algorithm>

namespace sampler2
{
namespace
{
// Note-offs that carry no velocity of their own (note-on with velocity 0, a reset, a release
// of every note) use MPE's convention.
const juce::MPEValue conventionalOffVelocity = juce::MPEValue::from7BitInt (64);

// A note held only by a pedal does not count, so it neither receives single-note tracking nor
// keeps its channel from returning to rest.
bool isKeyDown (const juce::MPENote& note) noexcept
{
    return note.keyState == juce::MPENote::keyDown ||
           note.keyState == juce::MPENote::keyDownAndSustained;
}
} // namespace

FixedMPEInstrument::FixedMPEInstrument()
{
    // Room for 16 * 128 = 2048 notes up front means push_back never moves the elements, so adding
    // a note needs no allocation.
    notes.reserve ((size_t)maxNotes);
    for (auto dimension : {Dimension::pitchbend, Dimension::pressure, Dimension::timbre})
        stateOf (dimension).lastReceived.fill (restingValue (dimension));
    // A controller value is at most 127, so the marker 0xff cannot be mistaken for lower bits that
    // were received.
    pressureLowerBits.fill (noLowerBits);
    timbreLowerBits.fill (noLowerBits);
    channelSustained.fill (false);
}

FixedMPEInstrument::FixedMPEInstrument (juce::MPEZoneLayout layout) : FixedMPEInstrument()
{
    setZoneLayout (layout);
}

FixedMPEInstrument::~FixedMPEInstrument() = default;

//==============================================================================
juce::MPEZoneLayout FixedMPEInstrument::getZoneLayout() const noexcept { return zoneLayout; }

void FixedMPEInstrument::setZoneLayout (juce::MPEZoneLayout newLayout)
{
    // juce::CriticalSection is re-entrant, so releaseAllNotes can take the same lock again on this
    // thread.
    const juce::ScopedLock sl (lock);
    // The notes go while the old layout and mode are still in force, so listeners hear of the
    // releases before anything else changes.
    releaseAllNotes();
    // Done before the comparison, so legacy mode ends even when the layout is the same and no
    // layout callback follows.
    legacyMode.enabled = false;
    if (zoneLayout == newLayout)
        return;
    // Assignment takes the zones only; a configuration message half received stays pending.
    zoneLayout = newLayout;
    callZoneLayoutListeners();
}

void FixedMPEInstrument::enableLegacyMode (int pitchbendRange, juce::Range<int> channelRange)
{
    const juce::ScopedLock sl (lock);
    // When legacy mode is already on, the arguments are ignored: a call with range 2 and then one
    // with range 12 leaves 2. The two setters below change the values while it is on.
    if (legacyMode.enabled)
        return;
    releaseAllNotes();
    legacyMode = {true, channelRange, pitchbendRange};
    // With no zones left, getZoneLayout reports an empty layout while legacy mode runs.
    zoneLayout.clearAllZones();
    callZoneLayoutListeners();
}

bool FixedMPEInstrument::isLegacyModeEnabled() const noexcept { return legacyMode.enabled; }

juce::Range<int> FixedMPEInstrument::getLegacyModeChannelRange() const noexcept
{
    return legacyMode.channelRange;
}

template <typename Value>
void FixedMPEInstrument::changeLegacySetting (Value& setting, Value newValue)
{
    // Even an unchanged setting releases every note, in or out of legacy mode.
    const juce::ScopedLock sl (lock);
    // Released before the assignment, so the callbacks still see the old setting. The argument
    // refers to a field of legacyMode, which the assignment below then changes in place.
    releaseAllNotes();
    if (setting == newValue)
        return;
    setting = newValue;
    callZoneLayoutListeners();
}

void FixedMPEInstrument::setLegacyModeChannelRange (juce::Range<int> channelRange)
{
    changeLegacySetting (legacyMode.channelRange, channelRange);
}

int FixedMPEInstrument::getLegacyModePitchbendRange() const noexcept
{
    return legacyMode.pitchbendRange;
}

void FixedMPEInstrument::setLegacyModePitchbendRange (int pitchbendRange)
{
    changeLegacySetting (legacyMode.pitchbendRange, pitchbendRange);
}

void FixedMPEInstrument::setPressureTrackingMode (TrackingMode modeToUse) noexcept
{
    // Only later values are steered by the new mode; sounding notes keep the pressure they have.
    stateOf (Dimension::pressure).trackingMode = modeToUse;
}

void FixedMPEInstrument::setPitchbendTrackingMode (TrackingMode modeToUse) noexcept
{
    stateOf (Dimension::pitchbend).trackingMode = modeToUse;
}

void FixedMPEInstrument::setTimbreTrackingMode (TrackingMode modeToUse) noexcept
{
    stateOf (Dimension::timbre).trackingMode = modeToUse;
}

// A zone without member channels still claims its master channel for isUsing (JUCE's rule),
// but is no zone for master messages.
bool FixedMPEInstrument::isMemberChannel (int midiChannel) const noexcept
{
    // In legacy mode each channel of the range counts as a member, which sends its values down the
    // per-channel path of updateDimension. The end of a juce::Range is exclusive: {1, 17} means
    // channels 1 to 16.
    if (legacyMode.enabled)
        return legacyMode.channelRange.contains (midiChannel);
    return zoneLayout.getLowerZone().isUsingChannelAsMemberChannel (midiChannel) ||
           zoneLayout.getUpperZone().isUsingChannelAsMemberChannel (midiChannel);
}

bool FixedMPEInstrument::isMasterChannel (int midiChannel) const noexcept
{
    // Legacy mode has no master, so zone-wide handling and the key pressure branch of
    // processNextMidiEvent do not apply in it.
    if (legacyMode.enabled)
        return false;
    for (const auto& zone : {zoneLayout.getLowerZone(), zoneLayout.getUpperZone()})
        if (zone.isActive() && zone.getMasterChannel() == midiChannel)
            return true;
    return false;
}

bool FixedMPEInstrument::isUsingChannel (int midiChannel) const noexcept
{
    if (legacyMode.enabled)
        return legacyMode.channelRange.contains (midiChannel);
    return zoneLayout.getLowerZone().isUsing (midiChannel) ||
           zoneLayout.getUpperZone().isUsing (midiChannel);
}

//==============================================================================
void FixedMPEInstrument::processNextMidiEvent (const juce::MidiMessage& message)
{
    // Held for the whole message, so the layout update and the handler form one step for other
    // threads that take the lock.
    const juce::ScopedLock sl (lock);
    // Zone and pitch-bend range configuration messages change the layout but, as in JUCE,
    // release no note and tell no listener.
    zoneLayout.processNextMidiEvent (message);

    const auto channel = message.getChannel();
    // Passing true makes a note-on with velocity 0 match here, which leaves only real note-off
    // messages to the next branch.
    if (message.isNoteOn (true))
    {
        if (message.getVelocity() == 0)
            noteOff (channel, message.getNoteNumber(), conventionalOffVelocity);
        else
            noteOn (channel, message.getNoteNumber(),
                    juce::MPEValue::from7BitInt (message.getVelocity()));
    }
    else if (message.isNoteOff (false))
        noteOff (channel, message.getNoteNumber(),
                 juce::MPEValue::from7BitInt (message.getVelocity()));
    else if (message.isResetAllControllers() || message.isAllNotesOff())
        releaseNotesOfChannelOrZone (channel);
    else if (message.isPitchWheel())
        pitchbend (channel, juce::MPEValue::from14BitInt (message.getPitchWheelValue()));
    else if (message.isChannelPressure())
        pressure (channel, juce::MPEValue::from7BitInt (message.getChannelPressureValue()));
    else if (message.isController())
        handleController (channel, message.getControllerNumber(), message.getControllerValue());
    else if (message.isAftertouch() && isMasterChannel (channel))
        polyAftertouch (channel, message.getNoteNumber(),
                        juce::MPEValue::from7BitInt (message.getAfterTouchValue()));
}

void FixedMPEInstrument::handleController (int midiChannel, int controller, int value)
{
    // Must come before the tables are indexed, since the index is the channel minus one.
    if (! isValidChannel (midiChannel))
        return;
    const auto index = (size_t)(midiChannel - 1);
    // Pressure and timbre take 14 bits once a lower-bits controller has come on the channel.
    const auto withLowerBits = [value] (juce::uint8 lowerBits)
    {
        // The controller's value supplies the upper 7 bits: 100 with lower bits 5 gives 5 + 100 *
        // 128 = 12805. Without lower bits the 7-bit conversion is used instead.
        return lowerBits == noLowerBits ? juce::MPEValue::from7BitInt (value)
                                        : juce::MPEValue::from14BitInt (lowerBits + (value << 7));
    };

    switch (controller)
    {
    case 64:
        // The pedal counts as down from the middle of the range: 63 is up, 64 is down.
        sustainPedal (midiChannel, value >= 64);
        break;
    case 66:
        sostenutoPedal (midiChannel, value >= 64);
        break;
    case 70:
        pressure (midiChannel, withLowerBits (pressureLowerBits[index]));
        break;
    case 74:
        timbre (midiChannel, withLowerBits (timbreLowerBits[index]));
        break;
    case 102:
        // Only stored: no note changes until the next controller 70 arrives, so a sender has to
        // send the lower bits first. They stay in use for later values until replaced.
        pressureLowerBits[index] = (juce::uint8)value;
        break;
    case 106:
        timbreLowerBits[index] = (juce::uint8)value;
        break;
    default:
        break;
    }
}

void FixedMPEInstrument::releaseNotesOfChannelOrZone (int midiChannel)
{
    // Legacy mode resets a channel of its range; MPE mode a zone, from its master channel.
    if (legacyMode.enabled && legacyMode.channelRange.contains (midiChannel))
    {
        // Counting down lets releaseAndRemove erase at i: only notes already visited move. A pedal
        // does not hold notes back here.
        for (int i = (int)notes.size(); --i >= 0;)
            if (notes[(size_t)i].midiChannel == midiChannel)
                releaseAndRemove (i);
        return;
    }
    if (! isMasterChannel (midiChannel))
        return;
    // The check above leaves only the two master channels, 1 for the lower zone and 16 for the
    // upper, so anything but 1 means the upper zone.
    const auto zone = midiChannel == 1 ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();
    for (int i = (int)notes.size(); --i >= 0;)
        if (zone.isUsing (notes[(size_t)i].midiChannel))
            releaseAndRemove (i);
}

//==============================================================================
void FixedMPEInstrument::noteOn (int midiChannel, int midiNoteNumber,
                                 juce::MPEValue midiNoteOnVelocity)
{
    const juce::ScopedLock sl (lock);
    // The channel is checked first because the code below uses it to index the channel tables.
    if (! isValidChannel (midiChannel) || midiNoteNumber < 0 || midiNoteNumber >= 128 ||
        ! isUsingChannel (midiChannel))
        return;

    // Built before an earlier note of the same key is removed. In MPE mode that key, if still
    // down, makes initialValueFor return resting values; after the removal the channel's last
    // values could be taken instead.
    juce::MPENote note (midiChannel, midiNoteNumber, midiNoteOnVelocity,
                        initialValueFor (midiChannel, Dimension::pitchbend),
                        initialValueFor (midiChannel, Dimension::pressure),
                        initialValueFor (midiChannel, Dimension::timbre),
                        channelSustained[(size_t)(midiChannel - 1)]
                            ? juce::MPENote::keyDownAndSustained
                            : juce::MPENote::keyDown);
    // updateTotalPitchbend leaves the total alone when no active zone uses the channel. That
    // happens for a note on the master channel of a zone without members, so the total needs a
    // defined start.
    note.totalPitchbendInSemitones = 0.0;
    updateTotalPitchbend (note);

    // A second note-on for a sounding note restarts it.
    if (const auto playing = findNote (midiChannel, midiNoteNumber); playing >= 0)
        releaseAndRemove (playing);

    jassert (notes.size() < notes.capacity()); // one place per (channel, note) is reserved
    // Added before the callback, so a listener that queries the instrument already finds the new
    // note, in last place as the newest.
    notes.push_back (note);
    callNoteListeners (&Listener::noteAdded, note);
}

void FixedMPEInstrument::noteOff (int midiChannel, int midiNoteNumber,
                                  juce::MPEValue midiNoteOffVelocity)
{
    const juce::ScopedLock sl (lock);
    if (notes.empty() || ! isValidChannel (midiChannel) || ! isUsingChannel (midiChannel))
        return;
    const auto index = findNote (midiChannel, midiNoteNumber);
    if (index < 0)
        return;

    auto& note = notes[(size_t)index];
    // Set before the channel is searched for keys still down, or this note would count as one of
    // them. With the pedal down the note moves to sustained and stays in the list until the pedal
    // lifts.
    note.keyState = note.keyState == juce::MPENote::keyDownAndSustained ? juce::MPENote::sustained
                                                                        : juce::MPENote::off;
    note.noteOffVelocity = midiNoteOffVelocity;

    // In MPE mode a channel whose last key went up starts its next note from rest.
    if (! legacyMode.enabled && findLastKeyDown (midiChannel) < 0)
        for (auto dimension : {Dimension::pressure, Dimension::pitchbend, Dimension::timbre})
            stateOf (dimension).lastReceived[(size_t)(midiChannel - 1)] = restingValue (dimension);

    if (note.keyState == juce::MPENote::off)
    {
        // Listeners are told while the note is still in the list. After removeNote the reference
        // no longer stands for this note, so it must not be used again.
        callNoteListeners (&Listener::noteReleased, note);
        removeNote (index);
    }
    else
    {
        callNoteListeners (&Listener::noteKeyStateChanged, note);
    }
}

void FixedMPEInstrument::pitchbend (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, Dimension::pitchbend, value);
}

void FixedMPEInstrument::pressure (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, Dimension::pressure, value);
}

void FixedMPEInstrument::timbre (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, Dimension::timbre, value);
}

void FixedMPEInstrument::polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    // Acts on the one matching note whatever the tracking mode, and leaves the channel's last
    // pressure alone, so later notes do not start from this value.
    for (int i = (int)notes.size(); --i >= 0;)
    {
        auto& note = notes[(size_t)i];
        if (note.midiChannel == midiChannel && note.initialNote == midiNoteNumber &&
            note.pressure != value)
        {
            note.pressure = value;
            callDimensionListeners (Dimension::pressure, note);
        }
    }
}

void FixedMPEInstrument::sustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    handlePedal (midiChannel, isDown, false);
}

void FixedMPEInstrument::sostenutoPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    handlePedal (midiChannel, isDown, true);
}

void FixedMPEInstrument::handlePedal (int midiChannel, bool isDown, bool isSostenuto)
{
    // Legacy mode: per channel of the range. MPE mode: per zone, from its master channel.
    if (! isValidChannel (midiChannel))
        return;
    if (legacyMode.enabled ? ! legacyMode.channelRange.contains (midiChannel)
                           : ! isMasterChannel (midiChannel))
        return;

    const auto zone = midiChannel == 1 ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();
    // A typical path: pedal down turns keyDown into keyDownAndSustained, the key's note-off makes
    // it sustained, and pedal up makes it off. Counting down allows the removal inside the loop.
    for (int i = (int)notes.size(); --i >= 0;)
    {
        auto& note = notes[(size_t)i];
        if (legacyMode.enabled ? note.midiChannel != midiChannel
                               : ! zone.isUsing (note.midiChannel))
            continue;

        // JUCE's sostenuto moves the key states as the sustain pedal does; every note of the
        // channel or zone is told, changed or not.
        if (isDown && note.keyState == juce::MPENote::keyDown)
            note.keyState = juce::MPENote::keyDownAndSustained;
        else if (! isDown && note.keyState == juce::MPENote::sustained)
            note.keyState = juce::MPENote::off;
        else if (! isDown && note.keyState == juce::MPENote::keyDownAndSustained)
            note.keyState = juce::MPENote::keyDown;

        if (note.keyState == juce::MPENote::off)
        {
            // Only a note whose key is already up gets here, so it is released with the velocity
            // that its own note-off stored.
            callNoteListeners (&Listener::noteReleased, note);
            removeNote (i);
        }
        else
        {
            callNoteListeners (&Listener::noteKeyStateChanged, note);
        }
    }

    // Sostenuto catches only the notes sounding now. Leaving the table unchanged is what lets
    // later notes start without being held by it.
    if (! isSostenuto)
        setChannelsSustained (midiChannel, isDown);
}

void FixedMPEInstrument::setChannelsSustained (int midiChannel, bool isDown) noexcept
{
    // Notes started while the pedal is down start sustained: on the pedal's own channel, and in
    // MPE mode on the member channels of the master channel's zone.
    channelSustained[(size_t)(midiChannel - 1)] = isDown;
    if (legacyMode.enabled)
        return;
    const auto zone = midiChannel == 1 ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();
    // The upper zone counts its members downwards from 15: with 7 members first is 15 and last is
    // 9. Hence the min and max in the loop, which then runs from 9 to 15.
    const auto first = zone.getFirstMemberChannel();
    const auto last = zone.getLastMemberChannel();
    for (int channel = std::min (first, last); channel <= std::max (first, last); ++channel)
        if (isValidChannel (channel))
            channelSustained[(size_t)(channel - 1)] = isDown;
}

void FixedMPEInstrument::releaseAllNotes()
{
    const juce::ScopedLock sl (lock);
    // Every note is told while the list still holds them all, newest first.
    for (int i = (int)notes.size(); --i >= 0;)
    {
        auto& note = notes[(size_t)i];
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = conventionalOffVelocity;
        callNoteListeners (&Listener::noteReleased, note);
    }
    // Clearing a vector keeps its capacity, so the reserved places remain. The channels' last
    // values and pedal states are not reset either.
    notes.clear();
}

//==============================================================================
FixedMPEInstrument::DimensionState& FixedMPEInstrument::stateOf (Dimension dimension) noexcept
{
    // The enum's order is the array index, from pitchbend at 0 to timbre at 2. Another dimension
    // would need a larger array. Const methods index the array directly, as this accessor is not
    // const.
    return dimensions[(size_t)dimension];
}

// Gives a reference into the note, so callers can compare and overwrite through it. For pitch bend
// this is the note's own bend, not the total in semitones.
juce::MPEValue& FixedMPEInstrument::valueOf (juce::MPENote& note, Dimension dimension) noexcept
{
    switch (dimension)
    {
    case Dimension::pressure:
        return note.pressure;
    case Dimension::timbre:
        return note.timbre;
    case Dimension::pitchbend:
        break;
    }
    return note.pitchbend;
}

juce::MPEValue FixedMPEInstrument::restingValue (Dimension dimension) noexcept
{
    // Pressure rests at the bottom of its range; bend and timbre can move both ways and rest at
    // the centre.
    return dimension == Dimension::pressure ? juce::MPEValue::minValue()
                                            : juce::MPEValue::centreValue();
}

juce::MPEValue FixedMPEInstrument::initialValueFor (int midiChannel,
                                                    Dimension dimension) const noexcept
{
    // In MPE mode a note joining keys still down on its channel starts from rest; otherwise it
    // takes the channel's last value.
    if (! legacyMode.enabled && findLastKeyDown (midiChannel) >= 0)
        return restingValue (dimension);
    // A bend sent before the note-on therefore shapes the note from its start, since
    // updateDimension stores values even when nothing is sounding.
    return dimensions[(size_t)dimension].lastReceived[(size_t)(midiChannel - 1)];
}

void FixedMPEInstrument::updateDimension (int midiChannel, Dimension dimension,
                                          juce::MPEValue value)
{
    if (! isValidChannel (midiChannel))
        return;
    auto& state = stateOf (dimension);
    // Stored before the notes are updated, because updateTotalPitchbend reads the master channel's
    // bend from this table. A channel that is neither member nor master gets no further than this.
    state.lastReceived[(size_t)(midiChannel - 1)] = value;
    if (notes.empty())
        return;

    if (isMemberChannel (midiChannel))
    {
        // This mode also reaches notes that only a pedal holds, while the other modes pick a
        // single note whose key is down.
        if (state.trackingMode == allNotesOnChannel)
        {
            for (int i = (int)notes.size(); --i >= 0;)
                if (notes[(size_t)i].midiChannel == midiChannel)
                    updateDimensionForNote (notes[(size_t)i], dimension, value);
        }
        else if (const auto tracked = findTracked (midiChannel, state.trackingMode); tracked >= 0)
        {
            updateDimensionForNote (notes[(size_t)tracked], dimension, value);
        }
    }
    else if (isMasterChannel (midiChannel))
    {
        updateDimensionForZone (midiChannel == 1 ? zoneLayout.getLowerZone()
                                                 : zoneLayout.getUpperZone(),
                                dimension, value);
    }
}

void FixedMPEInstrument::updateDimensionForZone (const juce::MPEZone& zone, Dimension dimension,
                                                 juce::MPEValue value)
{
    if (! zone.isActive())
        return;
    for (int i = (int)notes.size(); --i >= 0;)
    {
        auto& note = notes[(size_t)i];
        // Notes played on the master channel itself belong to the zone too and are updated with
        // the rest.
        if (! zone.isUsing (note.midiChannel))
            continue;

        if (dimension == Dimension::pitchbend)
        {
            // The master bend adds to each note's own: every note's total is told, even when
            // it did not move.
            updateTotalPitchbend (note);
            callNoteListeners (&Listener::notePitchbendChanged, note);
        }
        else if (valueOf (note, dimension) != value)
        {
            // Master pressure or timbre replaces the note's own value, unlike bend, which is
            // added. The tracking mode plays no part.
            valueOf (note, dimension) = value;
            callDimensionListeners (dimension, note);
        }
    }
}

void FixedMPEInstrument::updateDimensionForNote (juce::MPENote& note, Dimension dimension,
                                                 juce::MPEValue value)
{
    // A repeated value makes no callback.
    if (valueOf (note, dimension) == value)
        return;
    valueOf (note, dimension) = value;
    // The total must be current before the callback, since listeners receive a copy of the note.
    if (dimension == Dimension::pitchbend)
        updateTotalPitchbend (note);
    callDimensionListeners (dimension, note);
}

void FixedMPEInstrument::updateTotalPitchbend (juce::MPENote& note) const noexcept
{
    // Computed in float, as JUCE does, so both give the same totals to the last bit.
    const auto& lastBends = dimensions[(size_t)Dimension::pitchbend].lastReceived;
    if (legacyMode.enabled)
    {
        // asSignedFloat runs from -1 to 1, so a full upward bend with a range of 2 gives 2
        // semitones.
        note.totalPitchbendInSemitones =
            note.pitchbend.asSignedFloat() * (float)legacyMode.pitchbendRange;
        return;
    }

    auto zone = zoneLayout.getLowerZone();
    if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
    {
        zone = zoneLayout.getUpperZone();
        // Leaves the total as it was, which is 0 from noteOn.
        if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
            return;
    }

    // A note on the master channel gets no bend of its own: its channel's bend is already the
    // master bend and would count twice.
    const auto ownBend = zone.isUsingChannelAsMemberChannel (note.midiChannel)
                             ? note.pitchbend.asSignedFloat() * (float)zone.perNotePitchbendRange
                             : 0.0f;
    const auto masterBend = lastBends[(size_t)(zone.getMasterChannel() - 1)].asSignedFloat() *
                            (float)zone.masterPitchbendRange;
    // With ranges of 48 and 2, an own bend of 4096 (-0.5) and a master bend fully up give -24 + 2
    // = -22 semitones.
    note.totalPitchbendInSemitones = ownBend + masterBend;
}

//==============================================================================
void FixedMPEInstrument::releaseAndRemove (int index)
{
    // Callers must not use the index for this note afterwards: the next newer note, if there is
    // one, moves into its place.
    auto& note = notes[(size_t)index];
    note.keyState = juce::MPENote::off;
    note.noteOffVelocity = conventionalOffVelocity;
    callNoteListeners (&Listener::noteReleased, note);
    removeNote (index);
}

void FixedMPEInstrument::removeNote (int index) noexcept
{
    // Erasing keeps the order and the capacity.
    notes.erase (notes.begin() + index);
}

int FixedMPEInstrument::findNote (int midiChannel, int midiNoteNumber) const noexcept
{
    // Matches in whatever key state, so a new note-on also restarts a note that only the pedal
    // holds. At most one note can match, so the direction of the search does not matter.
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].midiChannel == midiChannel && notes[i].initialNote == midiNoteNumber)
            return (int)i;
    return -1;
}

int FixedMPEInstrument::findLastKeyDown (int midiChannel) const noexcept
{
    // Going backwards, the first match is the newest key down on the channel.
    for (int i = (int)notes.size(); --i >= 0;)
        if (notes[(size_t)i].midiChannel == midiChannel && isKeyDown (notes[(size_t)i]))
            return i;
    return -1;
}

int FixedMPEInstrument::findTracked (int midiChannel, TrackingMode mode) const noexcept
{
    if (mode == lastNotePlayedOnChannel)
        return findLastKeyDown (midiChannel);
    // allNotesOnChannel names no single note; updateDimension handles that mode itself.
    if (mode != lowestNoteOnChannel && mode != highestNoteOnChannel)
        return -1;

    // The lowest or highest key down; newer notes are looked at first.
    int found = -1;
    // With keys 60, 64 and 55 pressed in that order, the highest mode visits 55, moves to 64 and
    // keeps it past 60. If only the pedal holds 64, the answer is 60.
    for (int i = (int)notes.size(); --i >= 0;)
    {
        const auto& note = notes[(size_t)i];
        if (note.midiChannel != midiChannel || ! isKeyDown (note))
            continue;
        if (found < 0 ||
            (mode == lowestNoteOnChannel ? note.initialNote < notes[(size_t)found].initialNote
                                         : note.initialNote > notes[(size_t)found].initialNote))
            found = i;
    }
    return found;
}

//==============================================================================
int FixedMPEInstrument::getNumPlayingNotes() const noexcept { return (int)notes.size(); }

juce::MPENote FixedMPEInstrument::getNote (int index) const noexcept
{
    const juce::ScopedLock sl (lock);
    // An index out of range, negative included, gives a default note, which juce::MPENote treats
    // as invalid. Callers get a copy that later messages do not change.
    return juce::isPositiveAndBelow (index, (int)notes.size()) ? notes[(size_t)index]
                                                               : juce::MPENote();
}

juce::MPENote FixedMPEInstrument::getNote (int midiChannel, int midiNoteNumber) const noexcept
{
    const juce::ScopedLock sl (lock);
    const auto index = findNote (midiChannel, midiNoteNumber);
    return index >= 0 ? notes[(size_t)index] : juce::MPENote();
}

juce::MPENote FixedMPEInstrument::getNoteWithID (juce::uint16 noteID) const noexcept
{
    const juce::ScopedLock sl (lock);
    for (const auto& note : notes)
        if (note.noteID == noteID)
            return note;
    return {};
}

juce::MPENote FixedMPEInstrument::getMostRecentNote (int midiChannel) const noexcept
{
    const juce::ScopedLock sl (lock);
    // Despite the plain name, a note whose key is up is passed over even while a pedal keeps it
    // sounding.
    const auto index = findLastKeyDown (midiChannel);
    return index >= 0 ? notes[(size_t)index] : juce::MPENote();
}

juce::MPENote
FixedMPEInstrument::getMostRecentNoteOtherThan (juce::MPENote otherThanThisNote) const noexcept
{
    const juce::ScopedLock sl (lock);
    // Searches all channels and also accepts notes held only by a pedal, unlike getMostRecentNote.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->noteID != otherThanThisNote.noteID)
            return *it;
    return {};
}

//==============================================================================
void FixedMPEInstrument::addListener (Listener* listenerToAdd)
{
    juce::MPEInstrument::removeListener (listenerToAdd);
    // A juce::ListenerList holds a listener once, so adding it again does not double its
    // callbacks.
    listeners.add (listenerToAdd);
}

void FixedMPEInstrument::removeListener (Listener* listenerToRemove)
{
    juce::MPEInstrument::removeListener (listenerToRemove);
    listeners.remove (listenerToRemove);
}

void FixedMPEInstrument::callNoteListeners (void (Listener::*callback) (juce::MPENote),
                                            juce::MPENote note)
{
    // The note was taken by value, so every listener gets the same state even if one of them
    // causes the list to change. The callbacks run with the instrument's lock held, so a slow
    // listener delays other threads waiting for it.
    listeners.call ([&] (Listener& l) { (l.*callback) (note); });
}

void FixedMPEInstrument::callDimensionListeners (Dimension dimension, const juce::MPENote& note)
{
    // For pitch bend the note must already carry its new total, which updateDimensionForNote sees
    // to.
    switch (dimension)
    {
    case Dimension::pitchbend:
        callNoteListeners (&Listener::notePitchbendChanged, note);
        break;
    case Dimension::pressure:
        callNoteListeners (&Listener::notePressureChanged, note);
        break;
    case Dimension::timbre:
        callNoteListeners (&Listener::noteTimbreChanged, note);
        break;
    }
}

void FixedMPEInstrument::callZoneLayoutListeners()
{
    // Carries no layout: a listener has to ask for it through getZoneLayout, which already returns
    // the new one.
    listeners.call ([] (Listener& l) { l.zoneLayoutChanged(); });
}
} // namespace sampler2
