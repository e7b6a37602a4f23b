#pragma once

#include "engine/sampler/Sampler.h"
#include "framework/core/KeyboardState.h"
#include "framework/webui/UIAttachment.h"

#include <juce_events/juce_events.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <optional>

/** Keeps the page's on-screen keyboard in step with the MIDI the instrument receives. The
    audio thread copies each block's MIDI into a queue; a 33 ms timer feeds it to a keyboard
    state of its own (the sustain pedal holds notes), sends "window.ui.noteOn" and
    "window.ui.noteOff" for each note that starts or ends, then "window.ui.notesChanged" with
    every held note. Each note goes with its velocity as received, after the instrument's
    velocity curve, and after the current mapping's curve. Binds no page function. */
class KeyboardStateAttachment : public palvex::UIAttachment,
                                private juce::Timer,
                                private palvex::KeyboardState::Listener
{
  public:
    static constexpr int timerIntervalMs = 33;
    /** Messages the queue holds at least between two ticks; more are dropped and counted. */
    static constexpr int queueCapacity = 1024;

    KeyboardStateAttachment (palvex::UIConnection& connection, sampler2::Sampler& sampler);
    ~KeyboardStateAttachment() override;

    void addBindings() override {}

    /** Audio thread, the only producer: a copy of every message of the block, in order,
        whatever its position. Messages of more than three bytes (system exclusive) are
        skipped; a full queue drops the rest and counts them. Allocates, locks and waits for
        nothing. */
    void queueMidi (const juce::MidiBuffer& midi) noexcept;

    /** Messages dropped because the queue was full, since construction. */
    std::uint64_t getNumDroppedMessages() const noexcept { return numDropped.load(); }

  private:
    /** A short MIDI message as the queue carries it: no heap, unlike juce::MidiMessage. */
    struct QueuedMessage
    {
        std::uint8_t bytes[3];
        std::uint8_t size;
        int samplePosition;
    };

    /** What getStateWithCurves evaluates, taken once per tick. */
    struct Curves
    {
        SegmentCurve instrument;
        immer::box<SegmentCurve> mapping;
    };

    void timerCallback() override;
    void handleQueuedMessages();
    void onNoteOn (int note, palvex::KeyboardState::NoteState state) override;
    void onNoteOff (int note, palvex::KeyboardState::NoteState state) override;
    const Curves& getCurves();
    choc::value::Value getStateWithCurves (palvex::KeyboardState::NoteState state);
    void sendUpdate();
    void reportDrops();

    sampler2::Sampler& sampler;
    palvex::KeyboardState keyboardState{false};
    moodycamel::ReaderWriterQueue<QueuedMessage, 512> midiQueue{queueCapacity};
    std::atomic<std::uint64_t> numDropped{0};
    std::uint64_t numDropsReported = 0;
    std::optional<Curves> tickCurves; // message thread, during a tick only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardStateAttachment)
};
