#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace sampler2
{
/** An MPE instrument that makes the same listener calls as juce::MPEInstrument, in the same
    order and with the same notes, but keeps its notes in storage sized at construction.

    JUCE 7's instrument keeps its notes in an Array that grows at every note-on and shrinks
    at every note-off, so it allocates and frees on the audio thread. Here every channel and
    note number can sound at once without the list growing.

    JUCE 7 makes only the MIDI entry points virtual. The zone layout, legacy mode, tracking
    modes, note queries and the listener list are hidden by members of the same names here,
    with state of their own: call them through this type, since through a juce::MPEInstrument
    reference they reach the unused base. addListener takes the listener out of the base's own
    list (juce::MPESynthesiserBase registers there), so nothing is told twice.

    Unlike JUCE's, it ignores channels outside 1 to 16 and note numbers above 127, where JUCE
    would index its channel tables out of bounds or make an invalid note, and a note on no
    zone's channel has no pitch bend (JUCE leaves it unset).

    Serialised by the base's lock, as JUCE's is; the sampler holds its note-state lock too.
*/
class FixedMPEInstrument : public juce::MPEInstrument
{
  public:
    /** No zone, as JUCE's default instrument. */
    FixedMPEInstrument();
    explicit FixedMPEInstrument (juce::MPEZoneLayout layout);
    ~FixedMPEInstrument() override;

    /** Every channel with every note number. */
    static constexpr int maxNotes = 16 * 128;

    //==============================================================================
    // Configuration: each change of layout or legacy mode releases every note first.

    juce::MPEZoneLayout getZoneLayout() const noexcept;
    void setZoneLayout (juce::MPEZoneLayout newLayout);

    void enableLegacyMode (int pitchbendRange = 2,
                           juce::Range<int> channelRange = juce::Range<int> (1, 17));
    bool isLegacyModeEnabled() const noexcept;
    juce::Range<int> getLegacyModeChannelRange() const noexcept;
    void setLegacyModeChannelRange (juce::Range<int> channelRange);
    int getLegacyModePitchbendRange() const noexcept;
    void setLegacyModePitchbendRange (int pitchbendRange);

    void setPressureTrackingMode (TrackingMode modeToUse) noexcept;
    void setPitchbendTrackingMode (TrackingMode modeToUse) noexcept;
    void setTimbreTrackingMode (TrackingMode modeToUse) noexcept;

    bool isMemberChannel (int midiChannel) const noexcept;
    bool isMasterChannel (int midiChannel) const noexcept;
    bool isUsingChannel (int midiChannel) const noexcept;

    //==============================================================================
    // MIDI and notes. None of these allocates or frees.

    void processNextMidiEvent (const juce::MidiMessage& message) override;
    void noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOnVelocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOffVelocity) override;
    void pitchbend (int midiChannel, juce::MPEValue value) override;
    void pressure (int midiChannel, juce::MPEValue value) override;
    void timbre (int midiChannel, juce::MPEValue value) override;
    void polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value) override;
    void sustainPedal (int midiChannel, bool isDown) override;
    void sostenutoPedal (int midiChannel, bool isDown) override;
    void releaseAllNotes();

    //==============================================================================
    // The playing notes, oldest first.

    int getNumPlayingNotes() const noexcept;
    juce::MPENote getNote (int index) const noexcept;
    juce::MPENote getNote (int midiChannel, int midiNoteNumber) const noexcept;
    juce::MPENote getNoteWithID (juce::uint16 noteID) const noexcept;
    juce::MPENote getMostRecentNote (int midiChannel) const noexcept;
    juce::MPENote getMostRecentNoteOtherThan (juce::MPENote otherThanThisNote) const noexcept;

    //==============================================================================
    /** Message thread, while no MIDI is handled: may allocate. The last added is called first,
        as with JUCE's ListenerList. */
    void addListener (Listener* listenerToAdd);
    void removeListener (Listener* listenerToRemove);

  private:
    enum class Dimension
    {
        pitchbend,
        pressure,
        timbre
    };

    struct DimensionState
    {
        TrackingMode trackingMode = lastNotePlayedOnChannel;
        std::array<juce::MPEValue, 16> lastReceived;
    };

    struct LegacyMode
    {
        bool enabled = false;
        juce::Range<int> channelRange{1, 17};
        int pitchbendRange = 2;
    };

    static constexpr juce::uint8 noLowerBits = 0xff;

    template <typename Value> void changeLegacySetting (Value& setting, Value newValue);

    DimensionState& stateOf (Dimension dimension) noexcept;
    static juce::MPEValue& valueOf (juce::MPENote& note, Dimension dimension) noexcept;
    static juce::MPEValue restingValue (Dimension dimension) noexcept;

    void handleController (int midiChannel, int controller, int value);
    void releaseNotesOfChannelOrZone (int midiChannel);
    void handlePedal (int midiChannel, bool isDown, bool isSostenuto);
    void setChannelsSustained (int midiChannel, bool isDown) noexcept;

    juce::MPEValue initialValueFor (int midiChannel, Dimension dimension) const noexcept;
    void updateDimension (int midiChannel, Dimension dimension, juce::MPEValue value);
    void updateDimensionForZone (const juce::MPEZone& zone, Dimension dimension,
                                 juce::MPEValue value);
    void updateDimensionForNote (juce::MPENote& note, Dimension dimension, juce::MPEValue value);
    void updateTotalPitchbend (juce::MPENote& note) const noexcept;

    /** Releases notes[index] with note-off velocity 64 and takes it out of the list. */
    void releaseAndRemove (int index);
    void removeNote (int index) noexcept;

    int findNote (int midiChannel, int midiNoteNumber) const noexcept;
    int findLastKeyDown (int midiChannel) const noexcept;
    int findTracked (int midiChannel, TrackingMode mode) const noexcept;

    void callNoteListeners (void (Listener::*callback) (juce::MPENote), juce::MPENote note);
    void callDimensionListeners (Dimension dimension, const juce::MPENote& note);
    void callZoneLayoutListeners();

    static bool isValidChannel (int midiChannel) noexcept
    {
        return midiChannel >= 1 && midiChannel <= 16;
    }

    // Reserved for maxNotes at construction; a (channel, note) pair holds at most one place.
    std::vector<juce::MPENote> notes;
    juce::MPEZoneLayout zoneLayout;
    LegacyMode legacyMode;
    std::array<DimensionState, 3> dimensions;
    std::array<juce::uint8, 16> pressureLowerBits;
    std::array<juce::uint8, 16> timbreLowerBits;
    std::array<bool, 16> channelSustained;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedMPEInstrument)
};
} // namespace sampler2
